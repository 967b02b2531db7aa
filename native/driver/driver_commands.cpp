#include "driver/driver_commands.hpp"

namespace veltra::driver {

void register_driver_commands(commands::CommandDispatcher&) {}

}  // namespace veltra::driver
