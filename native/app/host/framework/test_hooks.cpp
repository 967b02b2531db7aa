/*
 * Runs the test hooks. A detached thread reads standard input line by line and queues each line
 * onto the application's thread, where run_command applies it to the App. The thread and TestHooks
 * share a Shared block under its mutex. The destructor clears the App pointer, so the next line
 * read ends the thread. hook_note writes only while the hook variable is set.
 */
#include "app/host/framework/test_hooks.hpp"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QMetaObject>

#include "app/host/framework/app.hpp"
#include "app/host/framework/environment.hpp"
#include "app/host/framework/tray.hpp"
#include "app/host/framework/window.hpp"

namespace veltra::app::framework {

// Held through shared_ptr by both the reading thread and TestHooks, so it lives as long as either
// of them.
struct TestHooks::Shared {
    std::mutex mutex;
    App* app = nullptr;
};

namespace {

// The verb is the text before the first blank and the operand all after it, e.g. "close main"
// gives close and main. A line with no blank has an empty operand. Unknown verbs, and tray verbs
// with no tray, do nothing.
void run_command(App& app, const std::string& line) {
    const std::size_t blank = line.find(' ');
    const std::string verb = line.substr(0, blank);
    const std::string operand = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (verb == "tray" && app.tray() != nullptr) {
        app.tray()->choose(operand);
    } else if (verb == "close") {
        if (Window* window = app.window(operand)) {
            window->widget().close();
        }
    } else if (verb == "menu" && app.tray() != nullptr) {
        std::string texts;
        for (const std::string& text : app.tray()->item_texts()) {
            // Joined without a leading separator, e.g. "Show Window|Exit".
            texts += (texts.empty() ? "" : "|") + text;
        }
        hook_note("tray menu " + texts);
    } else if (verb == "state") {
        Window* window = app.window(operand);
        // A window that is not found answers visible=0 taskbar=0.
        hook_note("window " + operand +
                  " visible=" + (window != nullptr && window->is_visible() ? "1" : "0") +
                  " taskbar=" + (window != nullptr && !window->skips_taskbar() ? "1" : "0"));
    }
}

void read_commands(std::shared_ptr<TestHooks::Shared> shared) {
    std::string line;
    while (std::getline(std::cin, line)) {
        // The lock keeps the destructor from clearing app between the check and the copy.
        std::lock_guard lock(shared->mutex);
        if (shared->app == nullptr) {
            return;
        }
        App* app = shared->app;
        // Queued, so run_command runs on the application object's thread, where the widgets live.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [app, line] { run_command(*app, line); },
            Qt::QueuedConnection);
    }
}

}  // namespace

bool test_hooks_enabled() {
    return qEnvironmentVariableIsSet(kTestHooksVariable);
}

void hook_note(std::string_view line) {
    if (!test_hooks_enabled()) {
        return;
    }
    // %.*s prints exactly size bytes, since a string_view need not end in a null. The flush sends
    // each line to a reading test at once.
    std::fprintf(stdout, "hook: %.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stdout);
}

TestHooks::TestHooks(App& app) : shared_(std::make_shared<Shared>()) {
    shared_->app = &app;
    // Blocked in a read when the process ends; it ends with it.
    std::thread(read_commands, shared_).detach();
}

TestHooks::~TestHooks() {
    std::lock_guard lock(shared_->mutex);
    shared_->app = nullptr;
}

}  // namespace veltra::app::framework
