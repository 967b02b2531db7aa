/*
 * Forwards each start-up and exit step to the function of the module that owns it. The driver
 * check, the script start and the companion shutdown also hand that module the system's driver
 * chore or process runner, so the callers of the seams never deal with them.
 */
#include "app/host/seams.hpp"

#include "command_set/command_set.hpp"
#include "driver/pawnio.hpp"
#include "hardware/system_info.hpp"
#include "hid/hid_manager.hpp"
#include "logger/file_logger.hpp"
#include "platform/process_runner.hpp"
#include "shell/companion.hpp"

namespace veltra::app::seams {

std::expected<void, std::string> install_logger() {
    return logger::install_logger();
}

std::expected<void, std::string> init_logger(const platform::AppHandle& app) {
    return logger::init_logger(app);
}

void register_all_commands(commands::CommandDispatcher& dispatcher) {
    command_set::register_all_commands(dispatcher);
}

void log_system_info() {
    hardware::log_system_info();
}

std::expected<void, std::string> init_hid_manager() {
    return hid::init_hid_manager();
}

void check_and_install_driver(const platform::AppHandle& app) {
    driver::check_and_install_driver(driver::system_driver_chore(), app);
}

// The process runner goes in here, so the script start is given the same system runner that
// kill_companion later uses to end the companion.
std::expected<std::string, std::string> start_python_script(const platform::AppHandle& app) {
    return shell::start_python_script(app, platform::system_process_runner());
}

void kill_companion() {
    shell::kill_companion(platform::system_process_runner());
}

}  // namespace veltra::app::seams
