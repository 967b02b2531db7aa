#pragma once
// The capture thread: desktop duplication first, GDI copies when duplication
// cannot start, cannot be re-created, or fails three frame reads in a row.
// Everything it has to say goes to the log; its only effects on the state are
// the sampled colours and the flags `running` and `thread_alive`.

#include <cstdint>
#include <string_view>

#include "capture/capture_system.hpp"

namespace veltra::capture {

inline constexpr std::uint32_t D3D_FAILURE_LIMIT = 3;

enum class FrameFailure { AccessLost, Timeout, TextureOrArgument, Other };

// The class of a failed frame acquisition, by what its description contains.
FrameFailure classify_frame_failure(std::string_view description);

// The advice line logged when a duplication cannot be created.
std::string_view duplication_advice(std::string_view description);

// The thread's entry: the duplication loop, which may hand over to GDI.
void capture_thread_main(CaptureSystem& system);
void capture_loop_d3d11(CaptureSystem& system);
void capture_loop_gdi(CaptureSystem& system);

}  // namespace veltra::capture
