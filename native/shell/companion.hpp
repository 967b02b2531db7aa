#pragma once
// Ending the companion service when the application exits.

#include <string_view>

#include "platform/process_runner.hpp"

namespace veltra::shell {

inline constexpr std::string_view companion_image_name = "RirerozoRezoduvAduriva.exe";

// Whoever starts the companion records it here, so that the exit can end it
// on platforms that end processes by id.
void remember_started_companion(platform::ProcessId pid);

// Ends the companion, waits for that, and ignores whether it worked. On
// Windows every process of the companion's image is ended through
// `cmd /c taskkill /F /IM ...`; elsewhere the processes recorded above.
void kill_companion(platform::ProcessRunner& runner);

// The two ways, each usable on any platform.
void kill_companion_by_image_name(platform::ProcessRunner& runner);
void kill_started_companions(platform::ProcessRunner& runner);

}  // namespace veltra::shell
