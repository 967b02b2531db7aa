#include "app/host/seams.hpp"

#include "logger/file_logger.hpp"

#if defined(VELTRA_HAVE_COMMAND_SET)
#include "tools/command_set.hpp"
#endif
#if defined(VELTRA_HAVE_HID)
#include "hid/hid_manager.hpp"
#endif
#if defined(VELTRA_HAVE_SHELL)
#include "platform/process_runner.hpp"
#include "shell/companion.hpp"
#endif

namespace veltra::app::seams {

std::expected<void, std::string> install_logger() {
    return logger::install_logger();
}

std::expected<void, std::string> init_logger(const platform::AppHandle& app) {
    return logger::init_logger(app);
}

void register_all_commands(commands::CommandDispatcher& dispatcher) {
#if defined(VELTRA_HAVE_COMMAND_SET)
    tools::register_all_commands(dispatcher);
#else
    (void)dispatcher;  // without the command set every command answers "not found"
#endif
}

void log_system_info() {
    // TODO(hardware): call the system-information log once the hardware module has it.
}

std::expected<void, std::string> init_hid_manager() {
#if defined(VELTRA_HAVE_HID)
    return hid::init_hid_manager();
#else
    return {};
#endif
}

void check_and_install_driver(const platform::AppHandle& app) {
    // TODO(driver): the PawnIO check and background installation.
    (void)app;
}

std::expected<std::string, std::string> start_python_script(const platform::AppHandle& app) {
    // TODO(companion): start the companion service hidden, and record it for
    // kill_companion (shell::remember_started_companion).
    (void)app;
    return std::string{};
}

void kill_companion() {
#if defined(VELTRA_HAVE_SHELL)
    shell::kill_companion(platform::system_process_runner());
#else
    // TODO(shell): without the shell module there is nothing to end.
#endif
}

}  // namespace veltra::app::seams
