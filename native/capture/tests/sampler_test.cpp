#include "capture/sampler.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace veltra::capture {
namespace {

using ::testing::Each;
using ::testing::Eq;

// A frame of B, G, R, X pixels that tests paint rectangle by rectangle.
class Frame {
  public:
    Frame(std::uint32_t width, std::uint32_t height)
        : width_(width), height_(height), bytes_(std::size_t{width} * height * 4, 0) {}

    Frame& paint(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, Rgb rgb) {
        for (std::uint32_t y = y0; y < y1; ++y) {
            for (std::uint32_t x = x0; x < x1; ++x) {
                set(x, y, rgb);
            }
        }
        return *this;
    }

    Frame& set(std::uint32_t x, std::uint32_t y, Rgb rgb) {
        const std::size_t p = (std::size_t{y} * width_ + x) * 4;
        bytes_[p] = rgb[2];
        bytes_[p + 1] = rgb[1];
        bytes_[p + 2] = rgb[0];
        bytes_[p + 3] = 0x5A;  // never read
        return *this;
    }

    FrameView view() const { return {bytes_, width_, height_}; }
    FrameView truncated(std::size_t length) const {
        return {std::span<const std::uint8_t>(bytes_).first(length), width_, height_};
    }

  private:
    std::uint32_t width_;
    std::uint32_t height_;
    std::vector<std::uint8_t> bytes_;
};

constexpr Rgb BLACK{0, 0, 0};

Rgb at(const std::vector<Rgb>& grid, GridShape shape, std::uint32_t row, std::uint32_t col) {
    return grid.at(std::size_t{row} * shape.cols + col);
}

struct RectCase {
    std::string name;
    std::uint32_t width, height;
    GridShape grid;
    std::uint32_t row, col;
    std::optional<CellRect> rect;  // [x0, x1) × [y0, y1)
};

void PrintTo(const RectCase& c, std::ostream* out) {
    *out << c.name;
}

class CellRectTest : public ::testing::TestWithParam<RectCase> {};

TEST_P(CellRectTest, CoversItsShareOfTheScreen) {
    const RectCase& c = GetParam();
    EXPECT_EQ(cell_rect(c.width, c.height, c.grid, c.row, c.col), c.rect);
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, CellRectTest,
    ::testing::Values(
        // Edge mode on 1920 × 1080 with 9 rows and 16 columns: cells of 120 × 120.
        RectCase{"EdgeTopRow", 1920, 1080, {9, 16, true}, 0, 5, CellRect{600, 720, 0, 205}},
        RectCase{"EdgeLeftColumn", 1920, 1080, {9, 16, true}, 4, 0, CellRect{0, 15, 480, 600}},
        RectCase{"EdgeBottomRightCorner",
                 1920,
                 1080,
                 {9, 16, true},
                 8,
                 15,
                 CellRect{1905, 1920, 960, 1080}},
        RectCase{"EdgeTopLeftCornerUsesTheLeftStrip",
                 1920,
                 1080,
                 {9, 16, true},
                 0,
                 0,
                 CellRect{0, 15, 0, 120}},
        RectCase{"EdgeBottomRow", 1920, 1080, {9, 16, true}, 8, 3, CellRect{360, 480, 960, 1080}},
        RectCase{"EdgeInnerCellHasNone", 1920, 1080, {9, 16, true}, 4, 7, std::nullopt},
        // The bottom strip starts at H - 205 unless the row starts lower.
        RectCase{"EdgeBottomStripOfATallCell",
                 1920,
                 1080,
                 {2, 16, true},
                 1,
                 3,
                 CellRect{360, 480, 875, 1080}},
        RectCase{"EdgeBottomStripBelowTheRowStart",
                 1920,
                 1080,
                 {20, 16, true},
                 19,
                 3,
                 CellRect{360, 480, 1026, 1080}},
        RectCase{"EdgeSingleRowMiddleUsesTheTopStrip",
                 1920,
                 1080,
                 {1, 16, true},
                 0,
                 5,
                 CellRect{600, 720, 0, 205}},
        RectCase{"EdgeSingleRowEndsSpanTheHeight",
                 1920,
                 1080,
                 {1, 16, true},
                 0,
                 15,
                 CellRect{1905, 1920, 0, 1080}},
        RectCase{"EdgeSingleColumnUsesTheLeftStrip",
                 1920,
                 1080,
                 {3, 1, true},
                 1,
                 0,
                 CellRect{0, 15, 360, 720}},
        RectCase{"EdgeLastRowAbsorbsTheRemainder",
                 100,
                 100,
                 {3, 3, true},
                 2,
                 0,
                 CellRect{0, 15, 66, 100}},
        RectCase{
            "EdgeNarrowScreenStripsSaturate", 10, 100, {3, 3, true}, 1, 2, CellRect{6, 10, 33, 66}},
        // Full mode on the same screen: inner cells of 118 × 74.
        RectCase{"FullFirstCell", 1920, 1080, {9, 16, false}, 0, 0, CellRect{15, 133, 205, 279}},
        RectCase{"FullLastCellAbsorbsTheRemainder",
                 1920,
                 1080,
                 {9, 16, false},
                 8,
                 15,
                 CellRect{1785, 1905, 797, 875}},
        RectCase{
            "FullScreenSmallerThanTheMarginsHasNone", 20, 300, {2, 2, false}, 1, 1, std::nullopt},
        // More columns than pixels: cells past the frame's right edge get none
        // instead of reading the next row.
        RectCase{"EdgeColumnsBeyondTheFrame", 10, 500, {3, 20, true}, 0, 12, std::nullopt},
        RectCase{"FullColumnsBeyondTheFrame", 100, 500, {2, 200, false}, 0, 150, std::nullopt},
        RectCase{"FullColumnsInsideTheFrame",
                 100,
                 500,
                 {2, 200, false},
                 0,
                 10,
                 CellRect{25, 26, 205, 250}}),
    [](const auto& test) { return test.param.name; });

TEST(SamplerTest, MediansIgnoreNearlyBlackPixelsPerChannel) {
    // One full-mode cell over the inner rectangle 15..45 × 205..215 of a
    // 60 × 420 frame; x 15, 17, … of rows 205, 207, … are read.
    Frame frame(60, 420);
    frame
        .set(15, 205, {11, 11, 11})  // too dark: ignored
        .set(17, 205, {12, 0, 0})    // used, its 0s too
        .set(19, 205, {20, 100, 7})
        .set(21, 205, {30, 50, 9})
        .set(23, 205, {40, 60, 200})
        .set(16, 205, {250, 250, 250})   // even x: never read
        .set(17, 206, {250, 250, 250});  // even row: never read
    const std::vector<Rgb> colors = compute_screen_colors(frame.view(), {1, 1, false});
    // Reds 12, 20, 30, 40 → index 2 → 30; greens 0, 50, 60, 100 → 60; blues 0, 7, 9, 200 → 9.
    EXPECT_EQ(colors, std::vector<Rgb>({{30, 60, 9}}));
}

TEST(SamplerTest, GridsOfFramesWithoutColourAreBlack) {
    const Frame dark = Frame(64, 480).paint(0, 0, 64, 480, {11, 5, 0});
    const std::vector<std::pair<std::string, FrameView>> frames = {
        {"nearly black", dark.view()},
        {"zero width", FrameView{{}, 0, 480}},
        {"zero height", FrameView{{}, 64, 0}},
    };
    for (const auto& [name, view] : frames) {
        for (const bool preview : {true, false}) {
            const std::vector<Rgb> colors = compute_screen_colors(view, {3, 4, preview});
            EXPECT_EQ(colors.size(), 12u) << name;
            EXPECT_THAT(colors, Each(Eq(BLACK))) << name << " preview " << preview;
        }
    }
}

TEST(SamplerTest, EdgeModeColoursTheBorderFromItsStrips) {
    // 16 × 9 cells of 120 × 120 on a 1920 × 1080 frame.
    Frame frame(1920, 1080);
    frame
        .paint(600, 0, 720, 205, {0, 200, 0})    // top strip of column 5
        .paint(600, 205, 720, 875, {9, 9, 250})  // between the strips: no cell's
        .paint(0, 480, 15, 600, {250, 0, 0})     // left strip of row 4
        .paint(15, 480, 120, 600, {1, 2, 250})   // right of the left strip
        .paint(1905, 960, 1920, 1080, {0, 0, 250})
        .paint(840, 480, 960, 600, {250, 250, 250});  // inner cell (4, 7)
    const GridShape grid{9, 16, true};
    const std::vector<Rgb> colors = compute_screen_colors(frame.view(), grid);
    EXPECT_EQ(at(colors, grid, 0, 5), Rgb({0, 200, 0}));
    EXPECT_EQ(at(colors, grid, 4, 0), Rgb({250, 0, 0}));
    EXPECT_EQ(at(colors, grid, 8, 15), Rgb({0, 0, 250}));
    EXPECT_EQ(at(colors, grid, 4, 7), BLACK);
    EXPECT_EQ(at(colors, grid, 8, 5), BLACK);
}

TEST(SamplerTest, FullModeSplitsTheInnerRectangle) {
    Frame frame(1920, 1080);
    frame
        .paint(15, 205, 133, 279, {10, 20, 30})       // cell (0, 0)
        .paint(0, 0, 15, 1080, {200, 200, 200})       // left margin: never sampled
        .paint(1785, 797, 1905, 875, {30, 20, 200});  // cell (8, 15)
    const GridShape grid{9, 16, false};
    const std::vector<Rgb> colors = compute_screen_colors(frame.view(), grid);
    EXPECT_EQ(at(colors, grid, 0, 0), Rgb({10, 20, 30}));
    EXPECT_EQ(at(colors, grid, 8, 15), Rgb({30, 20, 200}));
    EXPECT_EQ(at(colors, grid, 4, 7), BLACK);
}

TEST(SamplerTest, OddSizesAndGridsLargerThanTheFrame) {
    const Frame frame = Frame(7, 5).paint(0, 0, 7, 5, {90, 80, 70});
    // A 1 × 1 edge grid samples the left strip over the whole height.
    EXPECT_EQ(compute_screen_colors(frame.view(), {1, 1, true}), std::vector<Rgb>({{90, 80, 70}}));
    // More rows and columns than pixels: cells past the frame stay black,
    // and nothing reads outside it.
    const GridShape grid{9, 16, true};
    const std::vector<Rgb> colors = compute_screen_colors(frame.view(), grid);
    ASSERT_EQ(colors.size(), 144u);
    EXPECT_EQ(at(colors, grid, 0, 0), Rgb({90, 80, 70}));
    EXPECT_EQ(at(colors, grid, 0, 6), Rgb({90, 80, 70}));
    EXPECT_EQ(at(colors, grid, 0, 7), BLACK);
    EXPECT_EQ(at(colors, grid, 8, 0), BLACK);
}

TEST(SamplerTest, AShortFrameIsSampledAsFarAsItGoes) {
    const Frame frame = Frame(40, 40).paint(0, 0, 40, 40, {100, 100, 100});
    // Rows 0 to 9 only, and a pixel cut in half at the end.
    const std::vector<Rgb> colors =
        compute_screen_colors(frame.truncated(40 * 10 * 4 + 2), {2, 1, true});
    EXPECT_EQ(colors, std::vector<Rgb>({{100, 100, 100}, BLACK}));
}

// The median of every second pixel of every second row of `rect` that is
// bright enough, by sorting: the sampler's definition, computed here alone.
Rgb sorted_median(const Frame& frame, std::uint32_t width, const CellRect& rect) {
    std::vector<std::uint8_t> channels[3];
    const FrameView view = frame.view();
    for (std::uint32_t y = rect.y0; y < rect.y1; y += 2) {
        for (std::uint32_t x = rect.x0; x < rect.x1; x += 2) {
            const std::size_t p = (std::size_t{y} * width + x) * 4;
            const std::uint8_t rgb[3] = {view.bytes[p + 2], view.bytes[p + 1], view.bytes[p]};
            if (std::max({rgb[0], rgb[1], rgb[2]}) >= 12) {
                for (int c = 0; c < 3; ++c) {
                    channels[c].push_back(rgb[c]);
                }
            }
        }
    }
    if (channels[0].empty()) {
        return BLACK;
    }
    Rgb median{};
    for (int c = 0; c < 3; ++c) {
        std::sort(channels[c].begin(), channels[c].end());
        median[c] = channels[c][channels[c].size() / 2];
    }
    return median;
}

TEST(SamplerTest, MediansOfNoisyFramesMatchSortedLists) {
    Frame frame(320, 480);
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < 480; ++y) {
        for (std::uint32_t x = 0; x < 320; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // Mostly dark, so that the brightness limit matters too.
            const auto value = [&](int shift) {
                return static_cast<std::uint8_t>((seed >> shift) % 64 +
                                                 ((seed >> 28) == 0 ? 190 : 0));
            };
            frame.set(x, y, {value(0), value(8), value(16)});
        }
    }
    for (const GridShape grid : {GridShape{3, 4, true}, GridShape{3, 4, false},
                                 GridShape{1, 1, false}, GridShape{7, 5, true}}) {
        const std::vector<Rgb> colors = compute_screen_colors(frame.view(), grid);
        for (std::uint32_t row = 0; row < grid.rows; ++row) {
            for (std::uint32_t col = 0; col < grid.cols; ++col) {
                const auto rect = cell_rect(320, 480, grid, row, col);
                const Rgb expected = rect ? sorted_median(frame, 320, *rect) : BLACK;
                EXPECT_EQ(at(colors, grid, row, col), expected)
                    << row << "," << col << " preview " << grid.preview;
            }
        }
    }
}

TEST(SamplerTest, PixelsUnderTheOverlayAreLeftOut) {
    // A dark screen with a green frame drawn over it, as the overlay shows
    // in a capture on X11: the frame must not colour the cells it crosses.
    Frame frame(1920, 1080);
    const Rgb green{0, 255, 0};
    const std::vector<CellRect> frame_sides = {
        {14, 1907, 204, 207}, {14, 1907, 874, 877}, {14, 17, 204, 877}, {1904, 1907, 204, 877}};
    for (const CellRect& side : frame_sides) {
        frame.paint(side.x0, side.y0, side.x1, side.y1, green);
    }
    frame.paint(0, 600, 13, 720, {90, 40, 20});  // left strip of row 5, beside the frame
    for (const GridShape grid : {GridShape{9, 16, true}, GridShape{9, 16, false}}) {
        const std::vector<Rgb> seen = compute_screen_colors(frame.view(), grid);
        EXPECT_EQ(at(seen, grid, 0, 5), green) << "without the exclusion the frame shows";
        const std::vector<Rgb> colors = compute_screen_colors(frame.view(), grid, frame_sides);
        for (std::uint32_t row = 0; row < grid.rows; ++row) {
            for (std::uint32_t col = 0; col < grid.cols; ++col) {
                const Rgb expected = grid.preview && row == 5 && col == 0 ? Rgb{90, 40, 20} : BLACK;
                EXPECT_EQ(at(colors, grid, row, col), expected)
                    << row << "," << col << " preview " << grid.preview;
            }
        }
    }
    // A hole in the middle of a row keeps the sampling grid of the cell:
    // x 1, 3, 5, … of a cell from 1, with 4..8 left out.
    Frame row(20, 1);
    for (std::uint32_t x = 0; x < 20; ++x) {
        row.set(x, 0, {static_cast<std::uint8_t>(100 + x), 50, 50});
    }
    const CellRect hole{4, 8, 0, 1};
    // Edge mode, one column: the left strip x 0..15; reds of x 0, 2, 8, 10, 12
    // and 14, index 3 of six.
    EXPECT_EQ(compute_screen_colors(row.view(), {1, 1, true}, std::vector<CellRect>{hole}),
              std::vector<Rgb>({{110, 50, 50}}));
}

TEST(SamplerTest, TheGridIsStoredOnlyWhileRunning) {
    CaptureStateLock state;
    const Frame frame = Frame(40, 40).paint(0, 0, 40, 40, {100, 110, 120});
    const std::vector<Rgb> previous(4, Rgb{1, 2, 3});
    (void)state.with([&](CaptureState& s) { s.colors = previous; });

    sample_screen_colors(state, frame.view(), {2, 2, true});
    EXPECT_EQ(state.with([](CaptureState& s) { return s.colors; }).value(), previous)
        << "a grid sampled while stopped is dropped";

    (void)state.with([](CaptureState& s) { s.running = true; });
    sample_screen_colors(state, frame.view(), {1, 3, true});
    EXPECT_EQ(state.with([](CaptureState& s) { return s.colors; }).value(),
              std::vector<Rgb>(3, Rgb{100, 110, 120}));

    sample_screen_colors(state, FrameView{{}, 0, 0}, {2, 2, true});
    EXPECT_EQ(state.with([](CaptureState& s) { return s.colors; }).value(),
              std::vector<Rgb>(4, BLACK));
}

TEST(SamplerTest, ABrokenLockDropsTheGrid) {
    CaptureStateLock state;
    (void)state.with([](CaptureState&) { throw std::runtime_error("holder failed"); });
    const Frame frame = Frame(40, 40).paint(0, 0, 40, 40, {100, 110, 120});
    sample_screen_colors(state, frame.view(), {2, 2, true});  // must neither throw nor store
    EXPECT_TRUE(state.is_broken());
}

}  // namespace
}  // namespace veltra::capture
