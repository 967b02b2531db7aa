/*
 * Reduces a B, G, R, X frame to a grid of colours. compute_screen_colors walks the cells
 * row-major, and cell_rect gives each cell its rectangle: edge strips in preview, cells of the
 * inner rectangle otherwise, clipped to the frame. cell_color reads every SAMPLE_STEP-th row and
 * column of that rectangle, skipping spans that RowSpans marks as excluded and near-black pixels,
 * into a single reused CellSamples whose median also resets it for the next cell.
 * sample_screen_colors then swaps the finished grid into the shared state.
 */
#include "capture/sampler.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace veltra::capture {
namespace {

// Clamps at 0, so small screens give empty ranges instead of huge wrapped values.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : 0;
}

struct Rect64 {
    std::uint64_t x0, x1, y0, y1;
};

// Cells are at least 1 px. With 1920 × 1080 and a 9 × 16 grid, cell_w = cell_h = 120: cell (0, 0)
// is x [0, 15), y [0, 120), and cell (0, 5) is x [600, 720), y [0, 205). Only border cells arrive
// here, because cell_rect filters out the others first.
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
    // Right strip: for column 15 at width 1920, x0 = max(1800, 1905) = 1905.
    if (last_col) {
        return {std::max(col * cell_w, saturating_sub(width, SAMPLE_MARGIN_X)), width, y_top,
                y_end};
    }
    const std::uint64_t x0 = col * cell_w;
    if (row == 0) {
        return {x0, x0 + cell_w, 0, std::min<std::uint64_t>(height, SAMPLE_MARGIN_Y)};
    }
    // Bottom strip: the max with y_top keeps a last-row corner band from overlapping the row
    // above, so cell (8, 5) gets y [960, 1080).
    return {x0, x0 + cell_w, std::max(saturating_sub(height, SAMPLE_MARGIN_Y), y_top), height};
}

// With 1920 × 1080 and a 1 × 1 grid the cell is x [15, 1905), y [205, 875). The last column and
// row run to the margin and absorb the remainder of the division: with 4 columns, inner_w = 472
// and the last cell spans [1431, 1905). At width 20, x1 = 5 < x0 = 15, and cell_rect then rejects
// the cell.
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

// The per-channel median of one cell's pixels by counting: 256 bins per
// channel, and the median is the value at which the running count passes
// n / 2 (the element at index n / 2 of the ascending order).
class CellSamples {
  public:
    void add(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        ++red_[red];
        ++green_[green];
        ++blue_[blue];
        ++count_;
    }

    // The median colour, black without samples; the counts start anew.
    Rgb take_median() {
        if (count_ == 0) {
            return {0, 0, 0};
        }
        // count_ is reset only after all three channels, because middle() reads it for each of
        // them.
        const Rgb median{middle(red_), middle(green_), middle(blue_)};
        count_ = 0;
        return median;
    }

  private:
    using Bins = std::array<std::uint32_t, 256>;

    // With 5 samples the index is 2; if bin 10 holds 2 and bin 40 holds 3, the loop passes bin 10
    // (2 ≤ 2) and stops at 40. The loop ends because the bins hold count_ > index samples.
    // Clearing the bins readies them for the next cell.
    std::uint8_t middle(Bins& bins) const {
        const std::uint32_t index = count_ / 2;
        std::uint32_t seen = 0;
        std::size_t value = 0;
        while (seen + bins[value] <= index) {
            seen += bins[value];
            ++value;
        }
        bins.fill(0);
        return static_cast<std::uint8_t>(value);
    }

    Bins red_{};
    Bins green_{};
    Bins blue_{};
    std::uint32_t count_ = 0;
};

// The parts of row y within [x0, x1) that no excluded rectangle covers.
class RowSpans {
  public:
    // Keeps at most eight holes, each one overlapping row y and the cell horizontally, sorted by
    // their start.
    RowSpans(const CellRect& cell, std::span<const CellRect> excluded, std::uint32_t y) {
        for (const CellRect& hole : excluded) {
            if (y >= hole.y0 && y < hole.y1 && hole.x0 < cell.x1 && hole.x1 > cell.x0 &&
                holes_ < holes_of_.size()) {
                holes_of_[holes_++] = {hole.x0, hole.x1};
            }
        }
        std::sort(holes_of_.begin(), holes_of_.begin() + holes_);
    }

    // Calls visit(from, to) for each uncovered part, left to right.
    template <class Visit>
    void each(std::uint32_t x0, std::uint32_t x1, Visit&& visit) const {
        // For x [0, 100) with holes [10, 20) and [15, 30): visit(0, 10), then from becomes 20 and
        // then 30, and finally visit(30, 100). Overlapping holes never produce a reversed span.
        std::uint32_t from = x0;
        for (std::size_t i = 0; i < holes_; ++i) {
            const auto [hole_from, hole_to] = holes_of_[i];
            if (hole_from > from) {
                visit(from, std::min(hole_from, x1));
            }
            from = std::max(from, hole_to);
            if (from >= x1) {
                return;
            }
        }
        if (from < x1) {
            visit(from, x1);
        }
    }

  private:
    std::array<std::pair<std::uint32_t, std::uint32_t>, 8> holes_of_{};
    std::size_t holes_ = 0;
};

// Every second pixel of [from, to) on the sampling grid that starts at x0.
void add_pixels(const std::uint8_t* bytes, std::uint64_t length, std::uint64_t row_start,
                std::uint32_t x0, std::uint32_t from, std::uint32_t to, CellSamples& samples) {
    // Aligns `from` to the step grid that starts at x0, so splitting a row at holes does not shift
    // which columns get sampled: x0 + 3 becomes x0 + 4.
    std::uint64_t x = from + (SAMPLE_STEP - (from - x0) % SAMPLE_STEP) % SAMPLE_STEP;
    for (; x < to; x += SAMPLE_STEP) {
        const std::uint64_t p = (row_start + x) * 4;
        // Stops unless all four bytes of the pixel lie inside the frame.
        if (p + 3 >= length) {
            return;  // the rest of the row lies beyond the frame as well
        }
        const std::uint8_t blue = bytes[p];
        const std::uint8_t green = bytes[p + 1];
        const std::uint8_t red = bytes[p + 2];
        // Pixels whose brightest channel is below 12 are skipped so that dark areas do not pull
        // the median toward black; a cell holding only such pixels comes out black.
        if (std::max({red, green, blue}) >= DARK_PIXEL_LIMIT) {
            samples.add(red, green, blue);
        }
    }
}

Rgb cell_color(FrameView frame, const CellRect& rect, std::span<const CellRect> excluded,
               CellSamples& samples) {
    const std::uint64_t length = frame.bytes.size();
    const std::uint8_t* bytes = frame.bytes.data();
    for (std::uint64_t y = rect.y0; y < rect.y1; y += SAMPLE_STEP) {
        const std::uint64_t row_start = y * frame.width;
        if (excluded.empty()) {
            add_pixels(bytes, length, row_start, rect.x0, rect.x0, rect.x1, samples);
            continue;
        }
        RowSpans(rect, excluded, static_cast<std::uint32_t>(y))
            .each(rect.x0, rect.x1, [&](std::uint32_t from, std::uint32_t to) {
                add_pixels(bytes, length, row_start, rect.x0, from, to, samples);
            });
    }
    return samples.take_median();
}

}  // namespace

std::optional<CellRect> cell_rect(std::uint32_t width, std::uint32_t height, GridShape grid,
                                  std::uint32_t row, std::uint32_t col) {
    // Zero rows or columns count as one, which keeps the helpers from dividing by zero.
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
    // A rectangle left empty after clipping gets no colour; its entry stays black.
    if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1) {
        return std::nullopt;
    }
    return CellRect{static_cast<std::uint32_t>(rect.x0), static_cast<std::uint32_t>(rect.x1),
                    static_cast<std::uint32_t>(rect.y0), static_cast<std::uint32_t>(rect.y1)};
}

std::vector<Rgb> compute_screen_colors(FrameView frame, GridShape grid,
                                       std::span<const CellRect> excluded) {
    // Both loops also stop at `count`, so `colors` is never indexed past its size.
    const std::uint32_t count = cell_count(grid.rows, grid.cols);
    std::vector<Rgb> colors(count, Rgb{0, 0, 0});
    if (frame.width == 0 || frame.height == 0) {
        return colors;
    }
    // A single CellSamples serves every cell, because take_median leaves it empty.
    CellSamples samples;
    std::uint64_t index = 0;
    for (std::uint32_t row = 0; row < grid.rows && index < count; ++row) {
        for (std::uint32_t col = 0; col < grid.cols && index < count; ++col, ++index) {
            if (const auto rect = cell_rect(frame.width, frame.height, grid, row, col)) {
                colors[index] = cell_color(frame, *rect, excluded, samples);
            }
        }
    }
    return colors;
}

void sample_screen_colors(CaptureStateLock& state, FrameView frame, GridShape grid,
                          std::span<const CellRect> excluded) {
    // The grid is computed first; only the swap runs inside state.with.
    std::vector<Rgb> colors = compute_screen_colors(frame, grid, excluded);
    // A broken lock drops the grid, as a stop does.
    (void)state.with([&colors](CaptureState& current) {
        // A stop that arrives during sampling discards the new grid, so the stopped state keeps
        // its last colours.
        if (current.running) {
            current.colors.swap(colors);
        }
    });
}

}  // namespace veltra::capture
