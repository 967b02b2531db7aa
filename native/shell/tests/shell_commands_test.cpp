// The four command bodies as the dispatcher answers them: JSON texts on
// success, the error texts unchanged.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "commands/dispatcher.hpp"
#include "commands/task_runner.hpp"
#include "shell/companion.hpp"
#include "shell/file_system.hpp"
#include "shell/shell_commands.hpp"
#include "shell/tests/fake_folders.hpp"
#include "testing/call_command.hpp"
#include "testing/fake_app.hpp"
#include "testing/recording_logger.hpp"
#include "testing/scripted_runner.hpp"

namespace veltra::shell {
namespace {

using commands::CommandAnswer;
using platform::testing::FakeApp;

// Answers what the test sets.
struct FakeAutostart final : Autostart {
    // Value-initialized outcomes hold success, and checked starts as false. So every command
    // succeeds, and check answers false, until a test assigns a failure.
    AutostartOutcome<void> enabled{};
    AutostartOutcome<void> disabled{};
    AutostartOutcome<bool> checked{false};

    AutostartOutcome<void> enable() override { return enabled; }
    AutostartOutcome<void> disable() override { return disabled; }
    AutostartOutcome<bool> is_enabled() override { return checked; }
};

class ShellCommands : public ::testing::Test {
  protected:
    // The constructor body runs after all members are built, so every reference handed to
    // registration already refers to a live object.
    ShellCommands() { register_shell_commands(dispatcher_, autostart_, folders_, processes_); }
    // Calls kill_started_companions with a fresh local ScriptedRunner rather than processes_,
    // before any member is destroyed.
    ~ShellCommands() override {
        platform::testing::ScriptedRunner forget;
        kill_started_companions(forget);
    }

    // Goes through call_sync_command with empty arguments. The default FakeApp has no resource
    // folder.
    CommandAnswer call(const std::string& name, std::shared_ptr<const platform::AppHandle> app =
                                                    std::make_shared<FakeApp>()) {
        return commands::testing::call_sync_command(dispatcher_, name, nlohmann::json::object(),
                                                    std::move(app));
    }

    // Declared before dispatcher_, which is built from it.
    commands::TaskRunner runner_{1, 1};
    commands::CommandDispatcher dispatcher_{runner_};
    FakeAutostart autostart_;
    testing::FakeFolders folders_;
    testing::TempFolder temp_;
    platform::testing::ScriptedRunner processes_;
};

using Step = AutostartFailure::Step;

// Success answers are JSON texts: strings come quoted, and the boolean comes as true or false.
TEST_F(ShellCommands, AutostartAnswersAreJsonTexts) {
    EXPECT_EQ(call("enable_autostart").value(), "\"开机自启（管理员）已启用\"");
    EXPECT_EQ(call("disable_autostart").value(), "\"开机自启已禁用\"");
    EXPECT_EQ(call("check_autostart").value(), "false");
    autostart_.checked = true;
    EXPECT_EQ(call("check_autostart").value(), "true");
}

// Each error is the failure text after a prefix chosen by command and step, with no JSON quoting.
TEST_F(ShellCommands, AutostartErrorsAreTheirTexts) {
    autostart_.enabled = std::unexpected(AutostartFailure{Step::Refused, "ERROR: denied"});
    autostart_.disabled = std::unexpected(AutostartFailure{Step::Start, "no schtasks"});
    autostart_.checked = std::unexpected(AutostartFailure{Step::Start, "no schtasks"});
    EXPECT_EQ(call("enable_autostart").error(), "启用开机自启失败: ERROR: denied");
    EXPECT_EQ(call("disable_autostart").error(), "删除计划任务失败: no schtasks");
    EXPECT_EQ(call("check_autostart").error(), "检查计划任务失败: no schtasks");
}

TEST_F(ShellCommands, TheInstallLanguageIsAJsonString) {
    folders_.executable = temp_.path() / "VELTRAMONDE.exe";
    testing::write_file(temp_.path() / "install_lang.txt", "zh-Hans \"x\"\r\n");
    // The quotes and line ending in the file are escaped inside one JSON string; nothing is
    // trimmed.
    EXPECT_EQ(call("read_install_lang").value(), R"("zh-Hans \"x\"\r\n")");
    folders_.executable.reset();
    EXPECT_EQ(call("read_install_lang").error(),
              "the path of the running program is not available");
}

// The companion is looked up under the calling app's resource folder. While it is missing, the
// error names its full path. Once written, one detached start of exactly that path is recorded.
TEST_F(ShellCommands, StartPythonScriptUsesTheCallersResourceFolder) {
    platform::testing::fresh_recording_logger();
    const auto companion = temp_.path() / "resources" / std::string(companion_file_name);
    EXPECT_EQ(call("start_python_script", std::make_shared<FakeApp>(temp_.path())).error(),
              "找不到可执行文件: " + path_text(companion));
    testing::write_file(companion, "binary");
    EXPECT_EQ(call("start_python_script", std::make_shared<FakeApp>(temp_.path())).value(),
              "\"脚本已成功启动\"");
    ASSERT_EQ(processes_.detached().size(), 1u);
    EXPECT_EQ(processes_.detached()[0].program, path_text(companion));
}

// Every later attempt to register one of the five names is expected to be refused. That holds only
// if register_shell_commands, with only a dispatcher given, already took each name.
TEST(RegisterShellCommands, RegistersEachBodyOnce) {
    commands::TaskRunner runner{1, 1};
    commands::CommandDispatcher dispatcher{runner};
    register_shell_commands(dispatcher);
    for (const char* name : {"enable_autostart", "disable_autostart", "check_autostart",
                             "read_install_lang", "start_python_script"}) {
        EXPECT_FALSE(dispatcher.register_sync(name, [](const commands::Arguments&,
                                                       const commands::CallContext&) {
            return CommandAnswer(std::string("null"));
        })) << name;
    }
}

}  // namespace
}  // namespace veltra::shell
