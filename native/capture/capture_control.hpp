#pragma once
// The bodies of the six capture commands on one capture system: start (edge
// or full mode), stop, the colour snapshot, the thread's status and the
// sampling bounds. All answer the state's texts; none waits for the thread.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "capture/capture_system.hpp"

namespace veltra::capture {

// The largest grid a start accepts. The pages use at most 64 × 64; every
// frame allocates, samples and stores the whole grid, and every snapshot
// copies it, so an unbounded grid could exhaust the memory.
inline constexpr std::uint32_t MAX_CAPTURE_CELLS = 1u << 20;

enum class SamplingMode { Edges, Full };

struct StartRequest {
    std::uint32_t rows = 0;
    std::uint32_t cols = 0;
    std::optional<std::uint32_t> frequency;
};

// rows, cols, the colour grid.
using ColorSnapshot = std::tuple<std::uint32_t, std::uint32_t, std::vector<Rgb>>;
// running, thread_alive, and a message that is always absent.
using CaptureStatus = std::tuple<bool, bool, std::optional<std::string>>;
// left, top, width, height of the inner rectangle, then the two margins.
using SamplingBounds = std::array<std::uint32_t, 6>;

// The capture thread it may create shares `system`.
std::expected<void, std::string> start_screen_capture(const std::shared_ptr<CaptureSystem>& system,
                                                      SamplingMode mode, StartRequest request);
std::expected<void, std::string> stop_screen_capture_preview(CaptureSystem& system);
std::expected<ColorSnapshot, std::string> get_screen_colors_snapshot(CaptureSystem& system);
std::expected<CaptureStatus, std::string> get_capture_status(CaptureSystem& system);
std::expected<SamplingBounds, std::string> get_sampling_bounds(CaptureSystem& system);

}  // namespace veltra::capture
