/*
 * Implements the six capture commands on a CaptureSystem, and does every read or write of the
 * state inside one hold of its lock. Start validates and stores the grid, mode and interval, then
 * creates the capture thread only when none is recorded alive. The thread it creates shares
 * ownership of the system. Stop only clears running, and the thread notices this on its next turn.
 * A broken lock becomes the poisoned-lock text for every command, and get_sampling_bounds queries
 * the screen after releasing the lock.
 */
#include "capture/capture_control.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "capture/capture_thread.hpp"
#include "capture/sampler.hpp"
#include "logger/log.hpp"

namespace veltra::capture {
namespace {

constexpr std::string_view TARGET = log::CAPTURE_TARGET;

std::string poisoned_text() {
    return std::string(POISONED_LOCK_TEXT);
}

// Clamps at zero instead of wrapping, for example 10 - 20 gives 0.
std::uint32_t saturating_sub(std::uint32_t a, std::uint32_t b) {
    return a > b ? a - b : 0;
}

// Sets the grid, the mode and the pause, sizes the colours to the grid and
// creates the thread unless one is alive. Runs under the state's lock.
std::expected<void, std::string> apply_start(const std::shared_ptr<CaptureSystem>& system,
                                             CaptureState& state, SamplingMode mode,
                                             StartRequest request) {
    // A zero dimension becomes 1, so a request with rows 0 and cols 5 captures a 1 × 5 grid.
    const std::uint32_t rows = std::max<std::uint32_t>(request.rows, 1);
    const std::uint32_t cols = std::max<std::uint32_t>(request.cols, 1);
    const std::uint32_t count = cell_count(rows, cols);
    // cell_count saturates, so even 70000 × 70000 compares as too large instead of wrapping to a
    // small count; 2048 × 1024 = 2^21 is also rejected.
    if (count > MAX_CAPTURE_CELLS) {
        return std::unexpected(fmt::format("采样网格过大: {} × {} 个单元格，最多 {} 个", rows, cols,
                                           MAX_CAPTURE_CELLS));
    }
    state.rows = rows;
    state.cols = cols;
    state.preview = mode == SamplingMode::Edges;
    if (request.frequency) {
        state.interval_ms = frequency_to_interval_ms(*request.frequency);
    }
    // Reallocates only when the cell count changes, so a restart with the same grid keeps the last
    // sampled colours until new ones arrive.
    if (state.colors.size() != count) {
        state.colors.assign(count, Rgb{0, 0, 0});
    }
    state.running = true;
    // A live thread reads the new grid, mode and running flag on its next turn, so a second thread
    // is not needed.
    if (state.thread_alive) {
        return {};
    }
    // Set before spawning and still under the lock, so a concurrent start cannot create a second
    // thread.
    state.thread_alive = true;
    auto spawned = system->platform().spawn([system] { capture_thread_main(*system); });
    if (!spawned) {
        // Left as a capture whose thread has ended, which the next start retries.
        state.thread_alive = false;
        return std::unexpected("创建屏幕捕获线程失败: " + spawned.error());
    }
    return {};
}

}  // namespace

std::expected<void, std::string> start_screen_capture(const std::shared_ptr<CaptureSystem>& system,
                                                      SamplingMode mode, StartRequest request) {
    // The outer expected reports a broken lock, and the inner one carries apply_start's own
    // result.
    auto started = system->state().with(
        [&](CaptureState& state) { return apply_start(system, state, mode, request); });
    if (!started) {
        if (mode == SamplingMode::Edges) {
            log::error(TARGET, "启动屏幕捕获失败: {}", POISONED_LOCK_TEXT);
        }
        return std::unexpected(poisoned_text());
    }
    if (!*started) {
        log::error(TARGET, "启动屏幕捕获失败: {}", started->error());
    }
    return *started;
}

std::expected<void, std::string> stop_screen_capture_preview(CaptureSystem& system) {
    auto stopped = system.state().with([](CaptureState& state) { state.running = false; });
    if (!stopped) {
        return std::unexpected(poisoned_text());
    }
    return {};
}

std::expected<ColorSnapshot, std::string> get_screen_colors_snapshot(CaptureSystem& system) {
    auto snapshot = system.state().with([](CaptureState& state) {
        return ColorSnapshot{state.rows, state.cols, state.colors};
    });
    if (!snapshot) {
        log::error(TARGET, "获取屏幕颜色快照失败: {}", POISONED_LOCK_TEXT);
        return std::unexpected(poisoned_text());
    }
    if (std::get<2>(*snapshot).empty()) {
        log::warn(TARGET, "屏幕颜色快照为空，可能屏幕捕获未启动或失败");
    }
    return std::move(*snapshot);
}

std::expected<CaptureStatus, std::string> get_capture_status(CaptureSystem& system) {
    auto status = system.state().with([](CaptureState& state) {
        return CaptureStatus{state.running, state.thread_alive, std::nullopt};
    });
    if (!status) {
        log::error(TARGET, "获取捕获状态失败: {}", POISONED_LOCK_TEXT);
        return std::unexpected(poisoned_text());
    }
    return *status;
}

std::expected<SamplingBounds, std::string> get_sampling_bounds(CaptureSystem& system) {
    // Only running is read under the lock, so the screen query below does not hold it.
    auto running = system.state().with([](CaptureState& state) { return state.running; });
    if (!running) {
        return std::unexpected(poisoned_text());
    }
    if (!*running) {
        return std::unexpected("Capture not running");
    }
    // Read outside the lock: asking the display system may take a while.
    const ScreenSize size = system.platform().screen->primary_screen_size();
    // A zero width or height means the display system gave no usable size.
    if (size.width == 0 || size.height == 0) {
        return std::unexpected("Screen dimensions not available");
    }
    // A screen too small for the margins has an empty inner rectangle.
    return SamplingBounds{SAMPLE_MARGIN_X,
                          SAMPLE_MARGIN_Y,
                          saturating_sub(size.width, 2 * SAMPLE_MARGIN_X),
                          saturating_sub(size.height, 2 * SAMPLE_MARGIN_Y),
                          SAMPLE_MARGIN_X,
                          SAMPLE_MARGIN_Y};
}

}  // namespace veltra::capture
