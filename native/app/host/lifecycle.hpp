#pragma once
// The application's life cycle: start-up, the setup hook, the tray menu, the
// close-to-tray behaviour of the window `main`, a second start and the exit.

#include <expected>
#include <string>
#include <vector>

#include "app/host/framework/app.hpp"
#include "app/host/framework/tray.hpp"
#include "app/host/framework/window.hpp"

namespace veltra::app {

// The only entry: called by main; ends the process when the event loop ends.
[[noreturn]] void run(int& argc, char** argv);

std::expected<void, std::string> setup_app(framework::App& app);
void on_run_event(framework::App& app, const framework::RunEvent& event);
void on_second_instance(framework::App& app, const std::vector<std::string>& arguments,
                        const std::string& cwd);
void on_tray_menu_event(framework::App& app, const framework::MenuEvent& event);
void on_main_window_event(framework::Window& window, framework::WindowEvent& event);

}  // namespace veltra::app
