/*
 * Drives the `log_from_frontend` command through a real `CommandDispatcher` and checks both its
 * JSON answer and what reaches the process-wide log file built by `process_log_setup`. Each
 * message carries the case label and the run's random seed, so only this test's line matches even
 * though all tests share one file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "logger/logger_commands.hpp"
#include "test_support.hpp"

namespace veltra::logger {
namespace {

using nlohmann::json;
using testing::entries_with_message;
using testing::process_log_setup;

// Builds a runner and a dispatcher for each call and registers the logger commands. It sends the
// request with a `FakeApp` that has no resource folder, and waits on a promise that the responder
// fulfils. If no handler takes the request, it returns "not handled" at once rather than blocking
// on a future that would never be set.
commands::CommandAnswer dispatch(const json& args) {
    commands::TaskRunner runner{1, 1};
    commands::CommandDispatcher dispatcher{runner};
    register_logger_commands(dispatcher);

    // The promise is held by a `shared_ptr` so the copyable responder can own it; `get` blocks
    // until the runner has run the command.
    auto answer = std::make_shared<std::promise<commands::CommandAnswer>>();
    std::future<commands::CommandAnswer> answered = answer->get_future();
    commands::Request request{
        "log_from_frontend", args,
        commands::CallContext{std::make_shared<testing::FakeApp>(std::nullopt), "main"},
        commands::Responder{
            [answer](commands::CommandAnswer result) { answer->set_value(std::move(result)); }}};
    if (!dispatcher.dispatch(std::move(request))) {
        return std::unexpected(std::string{"not handled"});
    }
    return answered.get();
}

// A command row: the arguments other than the message, and the entry expected, or nullopt when
// nothing should be written.
struct CommandCase {
    const char* label;
    json args;  // without the message, which each case makes unique
    std::optional<testing::LogEntry> expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const CommandCase& c, std::ostream* out) {
    *out << c.label;
}

class LogFromFrontendCommandTest : public ::testing::TestWithParam<CommandCase> {};

// Every case, ignored levels included, is answered with the JSON text "null".
TEST_P(LogFromFrontendCommandTest, AnswersNullAndWritesWarningsAndErrorsOnly) {
    const auto& setup = process_log_setup();
    ASSERT_TRUE(setup.init_result.has_value()) << setup.init_result.error();
    const CommandCase& c = GetParam();
    // Label plus seed keeps messages apart between cases of this run.
    std::string message =
        fmt::format("command {} {}", c.label, ::testing::UnitTest::GetInstance()->random_seed());
    json args = c.args;
    args["message"] = message;

    auto answer = dispatch(args);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, "null");

    auto entries = entries_with_message(setup.log_path, message);
    if (!c.expected) {
        EXPECT_TRUE(entries.empty());
        return;
    }
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, c.expected->level);
    EXPECT_EQ(entries[0].target, c.expected->target);
}

// A missing or null target becomes "frontend", an empty target becomes the logger module's path,
// and extra keys are ignored. Only lowercase "warn" and "error" are written.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogFromFrontendCommandTest,
    ::testing::Values(CommandCase{"error_without_target",
                                  {{"level", "error"}},
                                  testing::LogEntry{"ERROR", "frontend"}},
                      CommandCase{"null_target",
                                  {{"level", "error"}, {"target", nullptr}},
                                  testing::LogEntry{"ERROR", "frontend"}},
                      CommandCase{"warn_with_target",
                                  {{"level", "warn"}, {"target", "HID"}},
                                  testing::LogEntry{"WARN", "HID"}},
                      CommandCase{"empty_target",
                                  {{"level", "error"}, {"target", ""}},
                                  testing::LogEntry{"ERROR", "qorv_client_lib::logger"}},
                      CommandCase{"extra_key",
                                  {{"level", "warn"}, {"unused", 1}},
                                  testing::LogEntry{"WARN", "frontend"}},
                      CommandCase{"info", {{"level", "info"}}, std::nullopt},
                      CommandCase{"capitalised_warn", {{"level", "Warn"}}, std::nullopt},
                      CommandCase{"empty_level", {{"level", ""}}, std::nullopt}),
    [](const auto& test) { return std::string{test.param.label}; });

// Carriage returns and line feeds in the target and the message are written as backslash
// sequences. That keeps the record on one line and keeps the forged text from starting a line of
// its own.
TEST(LogFromFrontendLineBreakTest, AMessageWithLineBreaksStaysOneRecordOnOneLine) {
    const auto& setup = process_log_setup();
    ASSERT_TRUE(setup.init_result.has_value()) << setup.init_result.error();
    const std::string mark =
        fmt::format("line-break {}", ::testing::UnitTest::GetInstance()->random_seed());
    const std::string forged = "[2024-01-01 00:00:00.000] [ERROR] [frontend] forged";
    // The file is shared with other tests, so the check is for exactly one more line than before.
    const std::size_t lines_before = testing::read_lines(setup.log_path).size();

    auto answer = dispatch({{"level", "warn"},
                            {"target", "HID\rspoof"},
                            {"message", mark + "\n" + forged + "\r\nend"}});
    ASSERT_TRUE(answer.has_value()) << answer.error();

    const std::vector<std::string> lines = testing::read_lines(setup.log_path);
    ASSERT_EQ(lines.size(), lines_before + 1) << "one record, one line";
    EXPECT_THAT(lines.back(), ::testing::EndsWith("] [WARN] [HID\\rspoof] " + mark + "\\n" +
                                                  forged + "\\r\\nend"));
    for (const std::string& line : lines) {
        // `rfind(forged, 0)` tests only whether the line starts with the forged text.
        EXPECT_NE(line.rfind(forged, 0), 0u) << "no line starts like a record of its own";
    }
}

}  // namespace
}  // namespace veltra::logger
