/*
 * Centres a window frame in a screen area axis by axis, adding the frame margins to the client
 * size; a frame larger than the area is aligned to the area's start.
 */
#include "app/core/window_placement.hpp"

namespace veltra::app {
namespace {

int place_on_axis(int area_start, int area_length, int frame_length) {
    // A frame exactly as long as the area gives the area's start through the formula below as
    // well.
    if (frame_length > area_length) {
        return area_start;
    }
    // Area x 0, width 1920, frame 800: 0 + (1920 - 800) / 2 = 560; an odd leftover is rounded
    // down.
    return area_start + (area_length - frame_length) / 2;
}

}  // namespace

FramePosition place_frame(const ScreenArea& available, int client_width, int client_height,
                          const FrameMargins& margins) {
    const int frame_width = client_width + margins.left + margins.right;
    const int frame_height = client_height + margins.top + margins.bottom;
    return {place_on_axis(available.x, available.width, frame_width),
            place_on_axis(available.y, available.height, frame_height)};
}

}  // namespace veltra::app
