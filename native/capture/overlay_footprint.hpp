#pragma once
// Where the sampling-bounds overlay shows in captured frames: the rectangles
// of its frame while it is shown on a platform that cannot keep the window
// out of screen captures (X11; Windows before the exclusion from capture).
// The capture thread leaves these pixels out of the colours, so that the
// overlay never colours the light it outlines.

#include <array>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "capture/sampler.hpp"
#include "capture/screen_ports.hpp"

namespace veltra::capture {

class OverlayFootprint {
  public:
    void set(std::vector<CellRect> rects) {
        std::lock_guard lock(mutex_);
        rects_ = std::move(rects);
    }
    void clear() { set({}); }
    std::vector<CellRect> rects() const {
        std::lock_guard lock(mutex_);
        return rects_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<CellRect> rects_;
};

inline constexpr std::uint32_t FRAME_PEN_WIDTH = 3;

// The four sides of the overlay's frame on a screen of `size`: lines through
// (15, 205), (W − 15, 205), (W − 15, H − 205) and (15, H − 205), each as wide
// as the pen and centred on its line, cut to the screen (and empty where the
// screen is too small for them).
std::array<CellRect, 4> overlay_frame_sides(ScreenSize size);

// The process-wide footprint, shared by the overlay and the capture thread.
const std::shared_ptr<OverlayFootprint>& OVERLAY_FOOTPRINT();

}  // namespace veltra::capture
