#include "capture/capture_commands.hpp"

namespace veltra::capture {

void register_capture_commands(commands::CommandDispatcher&) {}

}  // namespace veltra::capture
