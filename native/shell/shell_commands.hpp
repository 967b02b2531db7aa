#pragma once
// The bodies of `enable_autostart`, `disable_autostart`, `check_autostart`,
// `read_install_lang` and `start_python_script`.

#include "commands/dispatcher.hpp"
#include "platform/folders.hpp"
#include "platform/process_runner.hpp"
#include "shell/autostart.hpp"

namespace veltra::shell {

// With the platform's own autostart, folders and process runner.
void register_shell_commands(commands::CommandDispatcher& dispatcher);

// With the given ones, which must outlive the dispatcher.
void register_shell_commands(commands::CommandDispatcher& dispatcher, Autostart& autostart,
                             const platform::Folders& folders);
void register_shell_commands(commands::CommandDispatcher& dispatcher, Autostart& autostart,
                             const platform::Folders& folders, platform::ProcessRunner& runner);

}  // namespace veltra::shell
