#pragma once
// Where a window goes when it first opens, in a screen's logical pixels.

namespace veltra::app {

struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The window manager's frame around the client area (title bar on top).
struct FrameMargins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct FramePosition {
    int x = 0;
    int y = 0;
    friend bool operator==(const FramePosition&, const FramePosition&) = default;
};

// The frame's top-left corner: on each axis the frame is centred in the
// available area where it fits, and starts at the area's start where it does
// not, so that the title bar never lies above or left of the screen.
FramePosition place_frame(const ScreenArea& available, int client_width, int client_height,
                          const FrameMargins& margins);

}  // namespace veltra::app
