#pragma once
// The body of `get_static_hardware_info`.

#include "commands/dispatcher.hpp"
#include "hardware/hardware_source.hpp"

namespace veltra::hardware {

// With the platform's own source.
void register_hardware_commands(commands::CommandDispatcher& dispatcher);

// With the given source, which must outlive the dispatcher.
void register_hardware_commands(commands::CommandDispatcher& dispatcher, HardwareSource& source);

}  // namespace veltra::hardware
