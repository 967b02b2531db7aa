#pragma once
// The sampling-bounds overlay window of the platform: a window over the whole
// primary screen that shows only a green 3-px frame around the inner sampling
// rectangle and lets every mouse action through.
//
// Windows: a layered, topmost, click-through popup window with black as its
// colour key. Linux (X11): an override-redirect window whose bounding shape is
// the frame and whose input shape is empty.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "capture/overlay_footprint.hpp"

namespace veltra::capture {

// The platform's window handle; 0 names no window.
using OverlayHandle = std::uintptr_t;

class OverlayPort {
  public:
    virtual ~OverlayPort() = default;
    // Whether `handle` still names an existing window.
    virtual bool exists(OverlayHandle handle) = 0;
    virtual void destroy(OverlayHandle handle) = 0;
    // Shows the window and has it repaint at once.
    virtual void show(OverlayHandle handle) = 0;
    // Redraws the frame for the screen's current size.
    virtual void repaint(OverlayHandle handle) = 0;
    // Creates, sets up and shows a new window of the primary screen's size.
    // Failures: "Failed to get module handle", "Failed to register window
    // class", "Failed to create overlay window".
    virtual std::expected<OverlayHandle, std::string> create() = 0;
};

// The port keeps `footprint` up to date with the frame its window shows in
// captures (none where the platform keeps the window out of them).
std::shared_ptr<OverlayPort> system_overlay_port(
    std::shared_ptr<OverlayFootprint> footprint = OVERLAY_FOOTPRINT());

}  // namespace veltra::capture
