#pragma once
// One capture system: the capture state and the platform facilities that its
// thread and commands use. The process has one (`CAPTURE_STATE()`); tests make
// their own with scripted facilities.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "capture/capture_state.hpp"
#include "capture/overlay_footprint.hpp"
#include "capture/screen_ports.hpp"

namespace veltra::capture {

// Starts `body` on a new detached thread; a failure is a text.
using ThreadSpawner = std::function<std::expected<void, std::string>(std::function<void()> body)>;
using Sleeper = std::function<void(std::chrono::milliseconds)>;

struct CapturePlatform {
    std::shared_ptr<ScreenMetrics> screen;
    std::shared_ptr<DuplicationLayer> duplication;
    std::shared_ptr<GdiLayer> gdi;
    ThreadSpawner spawn;
    Sleeper sleep;
    // Where the overlay shows in the frames; none when absent.
    std::shared_ptr<OverlayFootprint> overlay_footprint;
};

// A detached std::thread; std::this_thread::sleep_for.
ThreadSpawner detached_thread_spawner();
Sleeper real_sleeper();

// The adapters of this platform with a real thread and real sleeps.
CapturePlatform system_capture_platform();

class CaptureSystem {
  public:
    explicit CaptureSystem(CapturePlatform platform) : platform_(std::move(platform)) {}
    CaptureSystem(const CaptureSystem&) = delete;
    CaptureSystem& operator=(const CaptureSystem&) = delete;

    CaptureStateLock& state() { return state_; }
    const CapturePlatform& platform() const { return platform_; }

  private:
    CaptureStateLock state_;
    const CapturePlatform platform_;
};

// The process-wide capture system, created on first use and never destroyed
// while a capture thread still uses it.
const std::shared_ptr<CaptureSystem>& CAPTURE_STATE();

}  // namespace veltra::capture
