#pragma once
// The bodies of `enable_autostart`, `disable_autostart`, `check_autostart`
// and `read_install_lang`.

#include "commands/dispatcher.hpp"
#include "platform/folders.hpp"
#include "shell/autostart.hpp"

namespace veltra::shell {

// With the platform's own autostart and folders.
void register_shell_commands(commands::CommandDispatcher& dispatcher);

// With the given ones, which must outlive the dispatcher.
void register_shell_commands(commands::CommandDispatcher& dispatcher, Autostart& autostart,
                             const platform::Folders& folders);

}  // namespace veltra::shell
