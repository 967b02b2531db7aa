#pragma once
// The bodies of `check_pawnio_driver` and `install_pawnio_driver`.

#include "commands/dispatcher.hpp"

namespace veltra::driver {

void register_driver_commands(commands::CommandDispatcher& dispatcher);

}  // namespace veltra::driver
