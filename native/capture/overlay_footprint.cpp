/*
 * Works out the four screen rectangles covered by the overlay's frame and holds the process-wide
 * footprint object. The frame is a pen FRAME_PEN_WIDTH wide, centred on lines inset by the sample
 * margins, with each side clipped to the screen.
 */
#include "capture/overlay_footprint.hpp"

#include <algorithm>
#include <cstdint>

namespace veltra::capture {
namespace {

// [from, to) cut to [0, limit); empty when nothing of it is left.
std::pair<std::uint32_t, std::uint32_t> cut(std::int64_t from, std::int64_t to,
                                            std::uint32_t limit) {
    // Example with limit 10: cut(-1, 2) gives [0, 2), and cut(12, 15) gives [10, 10), which is
    // empty. Because high is clamped from low, a reversed range also comes out empty.
    const std::int64_t low = std::clamp<std::int64_t>(from, 0, limit);
    const std::int64_t high = std::clamp<std::int64_t>(to, low, limit);
    return {static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(high)};
}

}  // namespace

std::array<CellRect, 4> overlay_frame_sides(ScreenSize size) {
    const std::int64_t half = FRAME_PEN_WIDTH / 2;
    const std::int64_t left = SAMPLE_MARGIN_X;
    const std::int64_t top = SAMPLE_MARGIN_Y;
    const std::int64_t right = static_cast<std::int64_t>(size.width) - SAMPLE_MARGIN_X;
    const std::int64_t bottom = static_cast<std::int64_t>(size.height) - SAMPLE_MARGIN_Y;
    auto side = [&](std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
        const auto [x0, x1] = cut(x, x + w, size.width);
        const auto [y0, y1] = cut(y, y + h, size.height);
        return CellRect{x0, x1, y0, y1};
    };
    // Starting half a pen before the line, a length of right − left + pen reaches half a pen past
    // the opposite line.
    const std::int64_t across = right - left + FRAME_PEN_WIDTH;
    const std::int64_t down = bottom - top + FRAME_PEN_WIDTH;
    // In order: top, bottom, left and right sides.
    return {side(left - half, top - half, across, FRAME_PEN_WIDTH),
            side(left - half, bottom - half, across, FRAME_PEN_WIDTH),
            side(left - half, top - half, FRAME_PEN_WIDTH, down),
            side(right - half, top - half, FRAME_PEN_WIDTH, down)};
}

const std::shared_ptr<OverlayFootprint>& OVERLAY_FOOTPRINT() {
    // Created on the first call; every later call returns the same object.
    static const auto footprint = std::make_shared<OverlayFootprint>();
    return footprint;
}

}  // namespace veltra::capture
