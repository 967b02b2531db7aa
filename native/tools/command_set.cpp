/*
 * Registers the logger, shell and HID command groups on one dispatcher, in that order, so a tool
 * gets all of them with one call.
 */
#include "tools/command_set.hpp"

#include "hid/hid_commands.hpp"
#include "logger/logger_commands.hpp"
#include "shell/shell_commands.hpp"

namespace veltra::tools {

void register_all_commands(commands::CommandDispatcher& dispatcher) {
    logger::register_logger_commands(dispatcher);
    shell::register_shell_commands(dispatcher);
    hid::register_hid_commands(dispatcher);
}

}  // namespace veltra::tools
