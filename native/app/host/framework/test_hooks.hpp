#pragma once
// For the end-to-end tests only, when VELTRAMONDE_TEST_HOOKS is set: the
// framework writes what it does as "hook: ..." lines to standard output and
// takes a few commands, one per line, from standard input:
//   close <label>   a close request on the window, as from its title bar
//   tray <id>       the tray menu item <id>, as if chosen
//   state <label>   answers "hook: window <label> visible=<0|1> taskbar=<0|1>"
//   menu            answers "hook: tray menu <text>|<text>..." from top to bottom

#include <memory>
#include <string_view>

namespace veltra::app::framework {

class App;

bool test_hooks_enabled();
void hook_note(std::string_view line);

class TestHooks {
  public:
    explicit TestHooks(App& app);
    ~TestHooks();  // later commands are dropped
    TestHooks(const TestHooks&) = delete;
    TestHooks& operator=(const TestHooks&) = delete;

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace veltra::app::framework
