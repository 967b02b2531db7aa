#pragma once
// The bodies of the thirteen HID commands: each makes sure there is a manager
// and runs one manager operation as a job on the blocking pool, answering its
// result. The calls of one device key run in a line of their own, in the
// order they came; the opens and scans, which use the library as a whole, run
// in one line, and an open or scan asked for while the same one is under way
// shares its answer.

#include <cstddef>

#include "commands/dispatcher.hpp"
#include "hid/hid_library.hpp"
#include "hid/hid_manager.hpp"

namespace veltra::hid {

// How many calls of one device may wait behind the one it runs: the four edge
// reports of a capture step fit. A call beyond them (a disconnect apart) is
// answered at once with its operation's error text followed by
// "Device busy: 4 calls already waiting".
inline constexpr std::size_t kMaxWaitingDeviceCalls = 4;

// On the process-wide `HID_MANAGER()` and the default library.
void register_hid_commands(commands::CommandDispatcher& dispatcher);

// On a slot of the caller's; `slot` must outlive every call of the commands.
void register_hid_commands(commands::CommandDispatcher& dispatcher, HidManagerSlot& slot,
                           HidLibraryFactory open_library);

}  // namespace veltra::hid
