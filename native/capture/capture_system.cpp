/*
 * Implements the helpers that the capture state header declares, along with the real platform
 * facilities (a detached thread and real sleeps) and the process-wide capture system built from
 * them. That system is created on the first call of CAPTURE_STATE() and is shared by reference
 * with every capture thread started on it.
 */
#include "capture/capture_system.hpp"

#include <limits>
#include <system_error>
#include <thread>
#include <utility>

namespace veltra::capture {

std::uint32_t cell_count(std::uint32_t rows, std::uint32_t cols) {
    // The product is computed in 64 bits so that it cannot overflow; 70000 × 70000 = 4,900,000,000
    // then saturates to 4294967295.
    const std::uint64_t product = std::uint64_t{rows} * cols;
    constexpr std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(product > limit ? limit : product);
}

std::uint64_t frequency_to_interval_ms(std::uint32_t frequency) {
    switch (frequency) {
        case 30:
            return 100;
        case 60:
            return 50;
        case 120:
            return 25;
        case 0:
            // 0 is treated like a frequency of 1, which also avoids dividing by zero below.
            return 1000;
        default:
            // Rounds down: 144 gives 6, and any frequency above 1000 gives 0.
            return 1000 / frequency;
    }
}

ThreadSpawner detached_thread_spawner() {
    return [](std::function<void()> body) -> std::expected<void, std::string> {
        try {
            std::thread(std::move(body)).detach();
        } catch (const std::system_error& failure) {
            return std::unexpected(std::string(failure.what()));
        }
        return {};
    };
}

Sleeper real_sleeper() {
    return [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
}

CapturePlatform system_capture_platform() {
    return CapturePlatform{system_screen_metrics(), system_duplication_layer(),
                           system_gdi_layer(),      detached_thread_spawner(),
                           real_sleeper(),          OVERLAY_FOOTPRINT()};
}

const std::shared_ptr<CaptureSystem>& CAPTURE_STATE() {
    // Each capture thread holds its own reference, so the system outlives the
    // static's destruction at exit for as long as a thread runs.
    static const std::shared_ptr<CaptureSystem> system =
        std::make_shared<CaptureSystem>(system_capture_platform());
    return system;
}

}  // namespace veltra::capture
