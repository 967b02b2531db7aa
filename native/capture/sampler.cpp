#include "capture/sampler.hpp"

#include <algorithm>
#include <utility>

namespace veltra::capture {
namespace {

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : 0;
}

struct Rect64 {
    std::uint64_t x0, x1, y0, y1;
};

Rect64 edge_rect(std::uint64_t width, std::uint64_t height, GridShape grid, std::uint64_t row,
                 std::uint64_t col) {
    const std::uint64_t cell_w = std::max<std::uint64_t>(width / grid.cols, 1);
    const std::uint64_t cell_h = std::max<std::uint64_t>(height / grid.rows, 1);
    const bool last_row = row + 1 == grid.rows;
    const bool last_col = col + 1 == grid.cols;
    const std::uint64_t y_top = row * cell_h;
    const std::uint64_t y_end = last_row ? height : y_top + cell_h;
    if (col == 0) {
        return {0, std::min<std::uint64_t>(width, SAMPLE_MARGIN_X), y_top, y_end};
    }
    if (last_col) {
        return {std::max(col * cell_w, saturating_sub(width, SAMPLE_MARGIN_X)), width, y_top,
                y_end};
    }
    const std::uint64_t x0 = col * cell_w;
    if (row == 0) {
        return {x0, x0 + cell_w, 0, std::min<std::uint64_t>(height, SAMPLE_MARGIN_Y)};
    }
    return {x0, x0 + cell_w, std::max(saturating_sub(height, SAMPLE_MARGIN_Y), y_top), height};
}

Rect64 inner_rect(std::uint64_t width, std::uint64_t height, GridShape grid, std::uint64_t row,
                  std::uint64_t col) {
    const std::uint64_t inner_w =
        std::max<std::uint64_t>(saturating_sub(width, 2 * SAMPLE_MARGIN_X) / grid.cols, 1);
    const std::uint64_t inner_h =
        std::max<std::uint64_t>(saturating_sub(height, 2 * SAMPLE_MARGIN_Y) / grid.rows, 1);
    const std::uint64_t x0 = SAMPLE_MARGIN_X + col * inner_w;
    const std::uint64_t y0 = SAMPLE_MARGIN_Y + row * inner_h;
    const std::uint64_t x1 =
        col + 1 == grid.cols ? saturating_sub(width, SAMPLE_MARGIN_X) : x0 + inner_w;
    const std::uint64_t y1 =
        row + 1 == grid.rows ? saturating_sub(height, SAMPLE_MARGIN_Y) : y0 + inner_h;
    return {x0, x1, y0, y1};
}

// The three channel lists of one cell, reused from cell to cell.
class CellSamples {
  public:
    void clear() {
        red_.clear();
        green_.clear();
        blue_.clear();
    }

    void add(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        red_.push_back(red);
        green_.push_back(green);
        blue_.push_back(blue);
    }

    // The element at index n / 2 of each list in ascending order.
    Rgb median() {
        if (red_.empty()) {
            return {0, 0, 0};
        }
        return {middle(red_), middle(green_), middle(blue_)};
    }

  private:
    static std::uint8_t middle(std::vector<std::uint8_t>& values) {
        const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), mid, values.end());
        return *mid;
    }

    std::vector<std::uint8_t> red_;
    std::vector<std::uint8_t> green_;
    std::vector<std::uint8_t> blue_;
};

Rgb cell_color(FrameView frame, const CellRect& rect, CellSamples& samples) {
    samples.clear();
    const std::uint64_t length = frame.bytes.size();
    const std::uint8_t* bytes = frame.bytes.data();
    for (std::uint64_t y = rect.y0; y < rect.y1; y += SAMPLE_STEP) {
        const std::uint64_t row_start = y * frame.width;
        for (std::uint64_t x = rect.x0; x < rect.x1; x += SAMPLE_STEP) {
            const std::uint64_t p = (row_start + x) * 4;
            if (p + 3 >= length) {
                continue;
            }
            const std::uint8_t blue = bytes[p];
            const std::uint8_t green = bytes[p + 1];
            const std::uint8_t red = bytes[p + 2];
            if (std::max({red, green, blue}) >= DARK_PIXEL_LIMIT) {
                samples.add(red, green, blue);
            }
        }
    }
    return samples.median();
}

}  // namespace

std::optional<CellRect> cell_rect(std::uint32_t width, std::uint32_t height, GridShape grid,
                                  std::uint32_t row, std::uint32_t col) {
    grid.rows = std::max<std::uint32_t>(grid.rows, 1);
    grid.cols = std::max<std::uint32_t>(grid.cols, 1);
    if (grid.preview) {
        const bool border = row == 0 || row + 1 == grid.rows || col == 0 || col + 1 == grid.cols;
        if (!border) {
            return std::nullopt;
        }
    }
    Rect64 rect = grid.preview ? edge_rect(width, height, grid, row, col)
                               : inner_rect(width, height, grid, row, col);
    // Beyond the frame's right edge a pixel offset would wrap into the next row.
    rect.x1 = std::min<std::uint64_t>(rect.x1, width);
    rect.y1 = std::min<std::uint64_t>(rect.y1, height);
    if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1) {
        return std::nullopt;
    }
    return CellRect{static_cast<std::uint32_t>(rect.x0), static_cast<std::uint32_t>(rect.x1),
                    static_cast<std::uint32_t>(rect.y0), static_cast<std::uint32_t>(rect.y1)};
}

std::vector<Rgb> compute_screen_colors(FrameView frame, GridShape grid) {
    const std::uint32_t count = cell_count(grid.rows, grid.cols);
    std::vector<Rgb> colors(count, Rgb{0, 0, 0});
    if (frame.width == 0 || frame.height == 0) {
        return colors;
    }
    CellSamples samples;
    std::uint64_t index = 0;
    for (std::uint32_t row = 0; row < grid.rows && index < count; ++row) {
        for (std::uint32_t col = 0; col < grid.cols && index < count; ++col, ++index) {
            if (const auto rect = cell_rect(frame.width, frame.height, grid, row, col)) {
                colors[index] = cell_color(frame, *rect, samples);
            }
        }
    }
    return colors;
}

void sample_screen_colors(CaptureStateLock& state, FrameView frame, GridShape grid) {
    std::vector<Rgb> colors = compute_screen_colors(frame, grid);
    // A broken lock drops the grid, as a stop does.
    (void)state.with([&colors](CaptureState& current) {
        if (current.running) {
            current.colors.swap(colors);
        }
    });
}

}  // namespace veltra::capture
