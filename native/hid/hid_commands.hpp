#pragma once
// The bodies of the thirteen HID commands: each makes sure there is a manager
// and runs one manager operation as a job on the blocking pool, answering its
// result. The calls of one device key run in a line of their own, in the
// order they came; the opens and scans, which use the library as a whole, run
// in one line, and an open or scan asked for while the same one is under way
// shares its answer. A disconnect takes effect after the opens of its key
// asked before it, so the last word on a device is the caller's last call: a
// caller that opens a device again awaits the disconnect's answer first (an
// open asked meanwhile may join the open the disconnect waits for, and so be
// closed by it).

#include <cstddef>

#include "commands/dispatcher.hpp"
#include "hid/hid_library.hpp"
#include "hid/hid_manager.hpp"

namespace veltra::hid {

// How many calls of one device may wait behind the one it runs. A healthy
// device has few calls in flight at once: a stream awaits each of its reports
// (a capture step holds one place), beside it come the hardware-data report of
// the second, a user's choice and now and then a read, so four places leave
// room to spare. On a stalled device the bound keeps the newest calls rather
// than a backlog: a call that gets in has at most four device calls ahead of
// it (about 5 s at the write's 1000 ms limit), and one beyond them (a
// disconnect apart) is answered at once with its operation's error text
// followed by "Device busy: 4 calls already waiting".
inline constexpr std::size_t kMaxWaitingDeviceCalls = 4;

// On the process-wide `HID_MANAGER()` and the default library.
void register_hid_commands(commands::CommandDispatcher& dispatcher);

// On a slot of the caller's; `slot` must outlive every call of the commands.
void register_hid_commands(commands::CommandDispatcher& dispatcher, HidManagerSlot& slot,
                           HidLibraryFactory open_library);

}  // namespace veltra::hid
