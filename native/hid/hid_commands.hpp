#pragma once
// The bodies of the thirteen HID commands: each makes sure there is a manager,
// runs one manager operation as a job on the blocking pool and answers its result.

#include "commands/dispatcher.hpp"
#include "hid/hid_library.hpp"
#include "hid/hid_manager.hpp"

namespace veltra::hid {

// On the process-wide `HID_MANAGER()` and the default library.
void register_hid_commands(commands::CommandDispatcher& dispatcher);

// On a slot of the caller's; `slot` must outlive every call of the commands.
void register_hid_commands(commands::CommandDispatcher& dispatcher, HidManagerSlot& slot,
                           HidLibraryFactory open_library);

}  // namespace veltra::hid
