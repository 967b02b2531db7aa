// The Task Scheduler autostart through a scripted runner: the exact `schtasks`
// calls and every answer text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/autostart.hpp"
#include "shell/file_system.hpp"
#include "shell/schtasks_autostart.hpp"
#include "shell/tests/fake_folders.hpp"
#include "testing/scripted_runner.hpp"

namespace veltra::shell {
namespace {

using platform::RunResult;
using platform::testing::exited;
using platform::testing::RecordedRun;
using platform::testing::ScriptedRunner;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The path contains a space; the expected /tr value wraps it in double quotes as a single
// argument.
const std::string program_path = R"(C:\Program Files\VELTRAMONDE\VELTRAMONDE.exe)";

// The Task Scheduler as far as these commands see it.
struct TaskScheduler {
    // The state persists across calls, so a sequence of create, query and delete behaves like a
    // real scheduler.
    bool task_exists = false;
    bool refuses_creation = false;

    // Recorded arguments exclude the program name, so index 0 is the action. /create sets the flag
    // unless creation is refused. /delete exits 1 when there is no task. Anything else, here the
    // /query, exits 0 only while the task exists.
    RunResult operator()(const RecordedRun& run) {
        const std::string& action = run.arguments.at(0);
        if (action == "/create") {
            if (refuses_creation) {
                // A refusal exits 1 with text on stderr only, which is the stream the failure
                // message is built from.
                return exited(1, "", "错误: 拒绝访问。\r\n");
            }
            task_exists = true;
            return exited(0, "成功: 成功创建计划任务 \"VELTRAMONDE\"。\r\n");
        }
        if (action == "/delete") {
            if (!task_exists) {
                return exited(1, "", "错误: 系统找不到指定的文件。\r\n");
            }
            task_exists = false;
            return exited(0, "成功: 计划的任务 \"VELTRAMONDE\" 被成功删除。\r\n");
        }
        return exited(task_exists ? 0 : 1);
    }
};

class SchtasksAutostartTest : public ::testing::Test {
  protected:
    // Gives the fake folders an executable and a user name, so enable has everything it needs
    // unless a test removes one.
    SchtasksAutostartTest() {
        folders_.executable = program_path;
        folders_.user = "zhangsan";
    }

    // Hands every run without a scripted answer to scheduler_, so its state evolves with the calls
    // in order.
    void use_scheduler() {
        runner_.otherwise([this](const RecordedRun& run) { return scheduler_(run); });
    }

    std::vector<std::vector<std::string>> argvs() const {
        return platform::testing::argvs(runner_);
    }

    ScriptedRunner runner_;
    testing::FakeFolders folders_;
    TaskScheduler scheduler_;
    // Declared after runner_ and folders_, which it holds by reference, so they are constructed
    // first; keep this member order.
    SchtasksAutostart autostart_{runner_, folders_};
};

// Exactly one run is expected, with no delete before the create; that run captures output and is
// bounded by 30 seconds.
TEST_F(SchtasksAutostartTest, EnableCreatesTheTaskInOneCallWithoutDeletingFirst) {
    EXPECT_EQ(enable_autostart(autostart_).value(), "开机自启（管理员）已启用");
    const std::vector<std::string> expected{
        "schtasks", "/create", "/tn", "VELTRAMONDE", "/tr", "\"" + program_path + "\"",
        "/sc",      "onlogon", "/ru", "zhangsan",    "/rl", "HIGHEST",
        "/it",      "/f"};
    EXPECT_THAT(argvs(), ElementsAre(ElementsAreArray(expected)));
    const RecordedRun run = runner_.runs().front();
    EXPECT_EQ(run.options.output, platform::OutputMode::Capture);
    EXPECT_EQ(run.options.timeout, std::chrono::seconds(30));
}

TEST_F(SchtasksAutostartTest, DisableAndCheckRunTheirOwnCalls) {
    (void)disable_autostart(autostart_);
    (void)check_autostart(autostart_);
    EXPECT_THAT(argvs(), ElementsAre(ElementsAre("schtasks", "/delete", "/tn", "VELTRAMONDE", "/f"),
                                     ElementsAre("schtasks", "/query", "/tn", "VELTRAMONDE")));
}

// Both an absent and an empty user name must give "unknown". Index 8 is the value after /ru:
// /create, /tn, name, /tr, path, /sc, onlogon, /ru, user.
TEST_F(SchtasksAutostartTest, AnUnknownUserIsRunAsUnknown) {
    for (const std::optional<std::string>& user :
         {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        folders_.user = user;
        ASSERT_TRUE(enable_autostart(autostart_));
        EXPECT_EQ(runner_.runs().back().arguments.at(8), "unknown");
    }
}

// Without an executable path, enable fails before any tool run and prefixes the port's fixed text.
TEST_F(SchtasksAutostartTest, WithoutTheProgramPathNothingRuns) {
    folders_.executable.reset();
    EXPECT_EQ(enable_autostart(autostart_).error(),
              std::string("获取程序路径失败: ") + no_executable_path_text);
    EXPECT_TRUE(runner_.runs().empty());
}

// Models a refused create over an existing task: the error carries stderr verbatim after its
// prefix, the query still finds the task, and no run deletes it.
TEST_F(SchtasksAutostartTest, ARefusedCreationKeepsTheWorkingTask) {
    scheduler_.task_exists = true;
    scheduler_.refuses_creation = true;
    use_scheduler();
    EXPECT_EQ(enable_autostart(autostart_).error(), "启用开机自启失败: 错误: 拒绝访问。\r\n");
    EXPECT_TRUE(check_autostart(autostart_).value());
    for (const RecordedRun& run : runner_.runs()) {
        EXPECT_NE(run.arguments.front(), "/delete");
    }
}

// The full lifecycle on the stateful scheduler: a repeated enable succeeds because /f replaces the
// task, and a second disable fails with the tool's stderr.
TEST_F(SchtasksAutostartTest, EnableTwiceCheckDisableAndDisableAgain) {
    use_scheduler();
    EXPECT_FALSE(check_autostart(autostart_).value());
    EXPECT_EQ(enable_autostart(autostart_).value(), "开机自启（管理员）已启用");
    EXPECT_EQ(enable_autostart(autostart_).value(), "开机自启（管理员）已启用");
    EXPECT_TRUE(check_autostart(autostart_).value());
    EXPECT_EQ(disable_autostart(autostart_).value(), "开机自启已禁用");
    EXPECT_FALSE(check_autostart(autostart_).value());
    EXPECT_EQ(disable_autostart(autostart_).error(),
              "禁用开机自启失败: 错误: 系统找不到指定的文件。\r\n");
}

// Exit 0 counts as enabled despite text on stderr; exit 1 counts as not enabled even though stdout
// names the task.
TEST_F(SchtasksAutostartTest, CheckLooksOnlyAtTheExitCode) {
    runner_.then(exited(0, "", "warning on stderr"));
    runner_.then(exited(1, "VELTRAMONDE Ready", ""));
    EXPECT_TRUE(check_autostart(autostart_).value());
    EXPECT_FALSE(check_autostart(autostart_).value());
}

enum class Command { Enable, Disable, Check };

// Puts all three commands into one text-or-error shape, turning the check's boolean into "true" or
// "false" so the table can compare them alike.
std::expected<std::string, std::string> answer(Command command, Autostart& autostart) {
    switch (command) {
        case Command::Enable:
            return enable_autostart(autostart);
        case Command::Disable:
            return disable_autostart(autostart);
        case Command::Check:
            break;
    }
    auto checked = check_autostart(autostart);
    if (!checked) {
        return std::unexpected(checked.error());
    }
    return *checked ? "true" : "false";
}

// One table row: the runner's result for the command's single call and the expected answer, text
// or error text.
struct FailureCase {
    const char* name;
    Command command;
    RunResult tool;
    std::expected<std::string, std::string> answer;
};

// Prints only the row name, so a failing row is identified readably.
void PrintTo(const FailureCase& sample, std::ostream* out) {
    *out << sample.name;
}

class SchtasksFailure : public SchtasksAutostartTest,
                        public ::testing::WithParamInterface<FailureCase> {};

// Each row queues exactly one result, which the command's single schtasks call consumes.
TEST_P(SchtasksFailure, IsAnsweredWithItsText) {
    runner_.then(GetParam().tool);
    EXPECT_EQ(answer(GetParam().command, autostart_), GetParam().answer);
}

// Used as the runner's own error when the tool cannot start, not as tool output.
const std::string not_found = "The system cannot find the file specified.";

// A start failure gets a prefix per command that differs from the refusal prefix. A silent refusal
// keeps its prefix with empty text. Raw stderr bytes that are not valid UTF-8 come back as U+FFFD
// replacement characters. A query's failing exit is the answer false, not an error.
INSTANTIATE_TEST_SUITE_P(
    Table, SchtasksFailure,
    ::testing::Values(
        FailureCase{"EnableCannotStart", Command::Enable, std::unexpected(not_found),
                    std::unexpected("创建计划任务失败: " + not_found)},
        FailureCase{"EnableTimedOut", Command::Enable,
                    std::unexpected(std::string("schtasks did not finish")),
                    std::unexpected(std::string("创建计划任务失败: schtasks did not finish"))},
        FailureCase{"EnableRefused", Command::Enable,
                    exited(1, "ignored", "ERROR: Access is denied.\r\n"),
                    std::unexpected(std::string("启用开机自启失败: ERROR: Access is denied.\r\n"))},
        FailureCase{"EnableRefusedInvalidBytes", Command::Enable, exited(5, "", "\xB4\xED\xCE\xF3"),
                    std::unexpected(std::string("启用开机自启失败: \xEF\xBF\xBD\xEF\xBF\xBD"
                                                "\xEF\xBF\xBD\xEF\xBF\xBD"))},
        FailureCase{"DisableCannotStart", Command::Disable, std::unexpected(not_found),
                    std::unexpected("删除计划任务失败: " + not_found)},
        FailureCase{"DisableRefused", Command::Disable, exited(1, "", "ERROR: not found\r\n"),
                    std::unexpected(std::string("禁用开机自启失败: ERROR: not found\r\n"))},
        FailureCase{"DisableRefusedSilently", Command::Disable, exited(1),
                    std::unexpected(std::string("禁用开机自启失败: "))},
        FailureCase{"CheckCannotStart", Command::Check, std::unexpected(not_found),
                    std::unexpected("检查计划任务失败: " + not_found)},
        FailureCase{"CheckNoTask", Command::Check, exited(1, "", "ERROR"), std::string("false")}),
    [](const auto& sample) { return std::string(sample.param.name); });

}  // namespace
}  // namespace veltra::shell
