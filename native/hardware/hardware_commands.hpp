#pragma once
// The body of `get_static_hardware_info`.

#include "commands/dispatcher.hpp"

namespace veltra::hardware {

void register_hardware_commands(commands::CommandDispatcher& dispatcher);

}  // namespace veltra::hardware
