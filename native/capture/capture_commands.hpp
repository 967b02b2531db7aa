#pragma once
// The bodies of the screen-capture commands.

#include "commands/dispatcher.hpp"

namespace veltra::capture {

void register_capture_commands(commands::CommandDispatcher& dispatcher);

}  // namespace veltra::capture
