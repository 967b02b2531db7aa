#pragma once
// The colour sampler: one frame reduced to a rows × cols grid of per-channel
// median colours, either of the screen's edge strips (preview) or of an inner
// rectangle split into cells (full).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "capture/capture_state.hpp"

namespace veltra::capture {

inline constexpr std::uint32_t SAMPLE_MARGIN_X = 15;
inline constexpr std::uint32_t SAMPLE_MARGIN_Y = 205;
inline constexpr std::uint8_t DARK_PIXEL_LIMIT = 12;
inline constexpr std::uint32_t SAMPLE_STEP = 2;

// The pixel rectangle [x0, x1) × [y0, y1) a cell is sampled from.
struct CellRect {
    std::uint32_t x0 = 0;
    std::uint32_t x1 = 0;
    std::uint32_t y0 = 0;
    std::uint32_t y1 = 0;
    bool operator==(const CellRect&) const = default;
};

struct FrameView {
    std::span<const std::uint8_t> bytes;  // B, G, R, X per pixel, rows top-down
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct GridShape {
    std::uint32_t rows = 1;
    std::uint32_t cols = 1;
    bool preview = true;
};

// The rectangle of cell (row, col), or none for a cell that gets no colour.
// Rectangles are cut to the frame, so that a cell never reads another row's
// pixels.
std::optional<CellRect> cell_rect(std::uint32_t width, std::uint32_t height, GridShape grid,
                                  std::uint32_t row, std::uint32_t col);

// The whole grid, row-major; black where a cell has no usable pixel. Pixels
// inside `excluded` (the overlay's frame where it shows in captures) are left
// out as if they were not in the frame.
std::vector<Rgb> compute_screen_colors(FrameView frame, GridShape grid,
                                       std::span<const CellRect> excluded = {});

// Computes the grid and stores it as the state's colours while the state says
// running; a broken lock or a stop drops it.
void sample_screen_colors(CaptureStateLock& state, FrameView frame, GridShape grid,
                          std::span<const CellRect> excluded = {});

}  // namespace veltra::capture
