/*
 * Drives the application from start to exit. run installs the logger and sets up a Builder with
 * single-instance handling, the opener, the command handler and setup_app as setup. It then builds
 * the configuration context and the App, runs it, and ends the process with its code. setup_app
 * starts logging, the HID manager, the tray, close handling for the main window, the driver check
 * and the companion script. The handlers turn tray choices, a second start and a close request
 * into showing, hiding or exiting; closing the main window only hides it.
 */
#include "app/host/lifecycle.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

#include "app/context/config_thread.hpp"
#include "app/host/framework/command_runtime.hpp"
#include "app/host/framework/host_app_handle.hpp"
#include "app/host/framework/qt_messages.hpp"
#include "app/host/framework/test_hooks.hpp"
#include "app/host/seams.hpp"
#include "logger/log.hpp"

namespace veltra::app {
namespace {

constexpr std::string_view kMainLabel = "main";
constexpr std::string_view kQuitId = "quit";
constexpr std::string_view kShowWindowsId = "showWindows";
// Pause on the calling thread between hiding the main window and killing the companion.
constexpr auto kPauseBeforeCompanionKill = std::chrono::milliseconds(100);
// How long the hook waits for the window to be mapped before reporting "not shown".
constexpr auto kOnScreenLimit = std::chrono::milliseconds(5000);

// call_once installs only once however often run is called; a failure ends the process through
// fatal.
void install_logger_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!seams::install_logger()) {
            framework::fatal("设置日志记录器失败");
        }
        framework::route_qt_messages_into_log(framework::test_hooks_enabled());
    });
}

void log_system_info_once() {
    static std::once_flag once;
    std::call_once(once, [] { seams::log_system_info(); });
}

void bring_back(framework::Window& window) {
    // set_skip_taskbar applies the flag at once only while the window is hidden; show applies it
    // otherwise.
    window.set_skip_taskbar(false);
    window.show();
    window.set_focus();
    if (framework::test_hooks_enabled()) {
        window.when_on_screen(
            [label = window.label()](bool on_screen) {
                framework::hook_note("window " + label + (on_screen ? " shown" : " not shown"));
            },
            kOnScreenLimit);
    }
}

std::expected<framework::Menu, std::string> build_tray_menu() {
    auto quit = framework::make_menu_item(std::string(kQuitId), "Exit");
    if (!quit) {
        return std::unexpected(quit.error());
    }
    auto show_windows = framework::make_menu_item(std::string(kShowWindowsId), "Show Window");
    if (!show_windows) {
        return std::unexpected(show_windows.error());
    }
    // "Show Window" comes first, "Exit" below it.
    return framework::make_menu({std::move(*show_windows), std::move(*quit)});
}

std::expected<void, std::string> build_tray(framework::App& app) {
    auto menu = build_tray_menu();
    if (!menu) {
        return std::unexpected(menu.error());
    }
    const RgbaImage& icon = app.context().default_window_icon;
    // An empty image stops the process here, rather than letting the tray fail later.
    if (icon.rgba.empty()) {
        framework::fatal("the configuration has no default window icon");
    }
    return framework::TrayBuilder()
        .icon(icon)
        .menu(std::move(*menu))
        .tooltip("TessivoClient")
        .menu_on_left_click(false)
        .on_menu_event(on_tray_menu_event)
        .build(app);
}

// Lives until the process ends: the command threads are not joined.
framework::CommandRuntime& command_runtime() {
    // Function-local statics: the runtime is built on the first call, and commands are registered
    // exactly once however often this is called.
    static framework::CommandRuntime runtime;
    static std::once_flag registered;
    std::call_once(registered, [] { seams::register_all_commands(runtime.dispatcher()); });
    return runtime;
}

AppContext build_context_or_stop() {
    auto context = build_app_context_on_own_thread();
    if (!context) {
        framework::fatal(context.error().message);
    }
    return std::move(*context);
}

}  // namespace

void run(int& argc, char** argv) {
    install_logger_once();
    framework::Builder builder;
    builder.plugin_single_instance(on_second_instance);
    builder.plugin_opener(true);
    builder.command_handler(command_runtime).setup(setup_app);

    AppContext context = build_context_or_stop();
    auto app =
        builder.build(std::move(context), framework::HostAppHandle::from_environment(), argc, argv);
    if (!app) {
        // A start that handed its command line to a running instance ends with code 0, not an
        // error.
        if (app.error().handed_over) {
            framework::end_process(0);
        }
        framework::fatal("无法构建应用程序: " + app.error().message);
    }
    const int code = (*app)->run(on_run_event);
    // The GUI goes in order (the web profile writes its storage out); the
    // threads of the commands, the capture and the audio end with the process.
    app->reset();
    framework::end_process(code);
}

std::expected<void, std::string> setup_app(framework::App& app) {
    // A logger failure goes only to standard error, and setup goes on.
    if (auto logger = seams::init_logger(*app.handle()); !logger) {
        std::cerr << "初始化日志系统失败: " << logger.error() << "\n";
    }
    log_system_info_once();
    if (auto hid = seams::init_hid_manager(); !hid) {
        log::error(log::LIB_TARGET, "{}", hid.error());
    }
    // Of all the steps, only a tray failure ends setup with an error.
    if (auto tray = build_tray(app); !tray) {
        return tray;
    }
    // Without a window labelled main, no close handler is attached.
    if (framework::Window* main = app.window(kMainLabel)) {
        main->on_window_event(on_main_window_event);
    }
    seams::check_and_install_driver(*app.handle());
    if (auto companion = seams::start_python_script(*app.handle()); !companion) {
        log::error(log::LIB_TARGET, "启动脚本失败: {}", companion.error());
    }
    return {};
}

void on_run_event(framework::App& app, const framework::RunEvent& event) {
    if (event.kind != framework::RunEventKind::ExitRequested) {
        return;
    }
    if (framework::Window* main = app.window(kMainLabel)) {
        main->hide();
    }
    // Blocks the event loop's thread for 100 ms.
    std::this_thread::sleep_for(kPauseBeforeCompanionKill);
    seams::kill_companion();
}

// The second start's arguments are ignored; it only brings the main window back.
void on_second_instance(framework::App& app, const std::vector<std::string>&, const std::string&) {
    if (framework::Window* main = app.window(kMainLabel)) {
        bring_back(*main);
    } else {
        log::warn(log::LIB_TARGET, "未找到名为 main 的窗口");
    }
}

void on_tray_menu_event(framework::App& app, const framework::MenuEvent& event) {
    if (event.id == kShowWindowsId) {
        if (framework::Window* main = app.window(kMainLabel)) {
            bring_back(*main);
        }
    } else if (event.id == kQuitId) {
        app.request_exit(0);
    } else {
        // Unknown ids are only printed.
        std::cout << "执行菜单 " << event.id << " 没有得到处理" << std::endl;
    }
}

void on_main_window_event(framework::Window& window, framework::WindowEvent& event) {
    if (event.kind() != framework::WindowEventKind::CloseRequested) {
        return;
    }
    event.prevent_close();
    // The flag is only stored while the window is visible; hide then applies it once the window is
    // hidden, so the window leaves the taskbar.
    window.set_skip_taskbar(true);
    window.hide();
    framework::hook_note("window " + window.label() + " hidden");
}

}  // namespace veltra::app
