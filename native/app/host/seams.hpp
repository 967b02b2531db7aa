#pragma once
// The start-up and exit steps that other modules own. Each one is a seam:
// where the owning module is part of the build it is called, otherwise the
// step does nothing (and says so in seams.cpp).

#include <expected>
#include <string>

#include "commands/dispatcher.hpp"
#include "platform/app_handle.hpp"

namespace veltra::app::seams {

std::expected<void, std::string> install_logger();
std::expected<void, std::string> init_logger(const platform::AppHandle& app);
void register_all_commands(commands::CommandDispatcher& dispatcher);
void log_system_info();
// The error text reads "初始化HID管理器失败: " and the cause.
std::expected<void, std::string> init_hid_manager();
void check_and_install_driver(const platform::AppHandle& app);
std::expected<std::string, std::string> start_python_script(const platform::AppHandle& app);
// Ends the companion service; waits for that and ignores whether it worked.
void kill_companion();

}  // namespace veltra::app::seams
