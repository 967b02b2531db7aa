#include "hardware/hardware_commands.hpp"

namespace veltra::hardware {

void register_hardware_commands(commands::CommandDispatcher&) {}

}  // namespace veltra::hardware
