/*
 * Wires the shell's command handlers into a dispatcher under their command names. The three
 * overloads chain down to the four-argument one: the shortest supplies the platform's own
 * autostart and folders, the next adds the system process runner. The four-argument overload
 * registers every command synchronously. Each lambda captures its dependency by reference, so
 * those objects must outlive the dispatcher. Every handler ignores its arguments and encodes the
 * result of the matching shell function into the answer.
 */
#include "shell/shell_commands.hpp"

#include "commands/encode.hpp"
#include "shell/companion.hpp"
#include "shell/install_lang.hpp"

namespace veltra::shell {

void register_shell_commands(commands::CommandDispatcher& dispatcher) {
    register_shell_commands(dispatcher, system_autostart(), platform::system_folders());
}

void register_shell_commands(commands::CommandDispatcher& dispatcher, Autostart& autostart,
                             const platform::Folders& folders) {
    register_shell_commands(dispatcher, autostart, folders, platform::system_process_runner());
}

void register_shell_commands(commands::CommandDispatcher& dispatcher, Autostart& autostart,
                             const platform::Folders& folders, platform::ProcessRunner& runner) {
    using commands::Arguments;
    using commands::CallContext;
    using commands::CommandAnswer;
    using commands::encode_result;

    // The three autostart commands all capture the same Autostart object, so enable, disable and
    // check act on one implementation.
    dispatcher.register_sync("enable_autostart",
                             [&autostart](const Arguments&, const CallContext&) -> CommandAnswer {
                                 return encode_result(enable_autostart(autostart));
                             });
    dispatcher.register_sync("disable_autostart",
                             [&autostart](const Arguments&, const CallContext&) -> CommandAnswer {
                                 return encode_result(disable_autostart(autostart));
                             });
    dispatcher.register_sync("check_autostart",
                             [&autostart](const Arguments&, const CallContext&) -> CommandAnswer {
                                 return encode_result(check_autostart(autostart));
                             });
    dispatcher.register_sync("read_install_lang",
                             [&folders](const Arguments&, const CallContext&) -> CommandAnswer {
                                 return encode_result(read_install_lang(folders));
                             });
    // This is the only handler that reads the call context: it dereferences call.app to find the
    // companion, so the dispatcher must always supply an app here.
    dispatcher.register_sync("start_python_script",
                             [&runner](const Arguments&, const CallContext& call) -> CommandAnswer {
                                 return encode_result(start_python_script(*call.app, runner));
                             });
}

}  // namespace veltra::shell
