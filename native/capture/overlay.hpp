#pragma once
// The sampling-bounds overlay: shown, hidden and repainted by its two
// commands, independent of whether a capture runs. The capture state's lock is
// only checked, never held while the window is created, shown or repainted.

#include <expected>
#include <memory>
#include <mutex>
#include <string>

#include "capture/capture_state.hpp"
#include "capture/overlay_port.hpp"

namespace veltra::capture {

class SamplingOverlay {
  public:
    explicit SamplingOverlay(std::shared_ptr<OverlayPort> port) : port_(std::move(port)) {}

    // `toggle_sampling_bounds_display`.
    std::expected<void, std::string> toggle(CaptureStateLock& state, bool show);
    // `update_sampling_bounds_display`: repaints a shown window; never fails.
    void update();

    // The window the overlay believes it has; 0 for none.
    OverlayHandle handle() const;

  private:
    std::expected<void, std::string> show_locked();

    const std::shared_ptr<OverlayPort> port_;
    mutable std::mutex mutex_;  // serialises the commands' use of the window
    OverlayHandle handle_ = 0;  // OVERLAY_HWND
};

// The process-wide overlay on the platform's window port.
SamplingOverlay& SAMPLING_OVERLAY();

}  // namespace veltra::capture
