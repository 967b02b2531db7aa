#pragma once
// The bodies of `check_pawnio_driver` and `install_pawnio_driver`.

#include "commands/dispatcher.hpp"
#include "driver/pawnio.hpp"

namespace veltra::driver {

// With the platform's own chore.
void register_driver_commands(commands::CommandDispatcher& dispatcher);

// With the given chore, which must outlive the dispatcher.
void register_driver_commands(commands::CommandDispatcher& dispatcher, DriverChore& chore);

}  // namespace veltra::driver
