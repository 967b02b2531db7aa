#pragma once
// The bodies of the screen-capture commands: the six of the capture state and
// the two of the sampling-bounds overlay. All are synchronous.

#include <memory>

#include "capture/capture_system.hpp"
#include "capture/overlay.hpp"
#include "commands/dispatcher.hpp"

namespace veltra::capture {

// On the process-wide `CAPTURE_STATE()` and `SAMPLING_OVERLAY()`, each created
// when a command first needs it.
void register_capture_commands(commands::CommandDispatcher& dispatcher);

// On the caller's; both must outlive every call of the commands.
void register_capture_commands(commands::CommandDispatcher& dispatcher,
                               std::shared_ptr<CaptureSystem> system, SamplingOverlay& overlay);

}  // namespace veltra::capture
