/*
 * Holds the sampling-bounds overlay's window handle and drives the platform overlay port under one
 * mutex. Hiding destroys a window that still exists, showing reuses a live window or creates a new
 * one, and updating repaints whatever handle is held.
 */
#include "capture/overlay.hpp"

namespace veltra::capture {

std::expected<void, std::string> SamplingOverlay::toggle(CaptureStateLock& state, bool show) {
    // A broken capture-state lock fails the command without touching the window.
    if (state.is_broken()) {
        return std::unexpected(std::string(POISONED_LOCK_TEXT));
    }
    std::lock_guard lock(mutex_);
    if (!show) {
        if (handle_ != 0 && port_->exists(handle_)) {
            port_->destroy(handle_);
        }
        // The handle is cleared even when the port reports the window already gone.
        handle_ = 0;
        return {};
    }
    return show_locked();
}

std::expected<void, std::string> SamplingOverlay::show_locked() {
    if (handle_ != 0 && port_->exists(handle_)) {
        port_->show(handle_);
        return {};
    }
    // A stale handle is cleared before creating, so a failed create leaves 0.
    handle_ = 0;
    auto created = port_->create();
    if (!created) {
        return std::unexpected(std::move(created.error()));
    }
    handle_ = *created;
    return {};
}

void SamplingOverlay::update() {
    std::lock_guard lock(mutex_);
    if (handle_ != 0) {
        port_->repaint(handle_);
    }
}

OverlayHandle SamplingOverlay::handle() const {
    std::lock_guard lock(mutex_);
    return handle_;
}

SamplingOverlay& SAMPLING_OVERLAY() {
    static SamplingOverlay overlay(system_overlay_port());
    return overlay;
}

}  // namespace veltra::capture
