/*
 * Tests the process-wide logger as the host installs and initialises it. Setup runs once through
 * `process_log_setup` with the level variable at WARN, so every test here shares one log file and
 * one maximum level. Each test writes through the `log::` functions or `log_from_frontend` and
 * then looks for its own unique message with `entries_with_message`.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "logger/file_logger.hpp"
#include "logger/frontend_log.hpp"
#include "logger/log.hpp"
#include "test_support.hpp"

// A type whose formatting is counted, to see whether a message was formatted.
struct CountedArgument {
    // Points at a counter owned by the test, which the formatter below increments.
    int* format_calls;
};

// Counts every time the argument is formatted and writes "counted"; parsing of the format spec is
// inherited from the string_view formatter.
template <>
struct fmt::formatter<CountedArgument> : fmt::formatter<std::string_view> {
    auto format(const CountedArgument& argument, fmt::format_context& context) const {
        ++*argument.format_calls;
        return fmt::formatter<std::string_view>::format("counted", context);
    }
};

namespace veltra::logger {
namespace {

namespace fs = std::filesystem;
using testing::entries_with_message;
using testing::FakeApp;
using testing::process_log_setup;
using testing::TempDir;

// The label plus the run's seed, so each message is found only in its own test's lines.
std::string unique_message(std::string_view label) {
    return fmt::format("{} {}", label, ::testing::UnitTest::GetInstance()->random_seed());
}

// The setup's install and init both succeeded, the file exists, and the maximum level came from
// the WARN variable.
TEST(ProcessLoggerTest, SetUpAsTheHostDoes) {
    const auto& setup = process_log_setup();
    ASSERT_TRUE(setup.install_result.has_value()) << setup.install_result.error();
    ASSERT_TRUE(setup.init_result.has_value()) << setup.init_result.error();
    EXPECT_TRUE(fs::is_regular_file(setup.log_path));
    EXPECT_EQ(log::max_level(), log::LevelFilter::Warn);
}

// Between install and init the maximum level is Off, so even an Error record written then is
// disabled and never reaches the file.
TEST(ProcessLoggerTest, RecordsBeforeInitAreDropped) {
    const auto& setup = process_log_setup();
    EXPECT_EQ(setup.max_level_before_init, log::LevelFilter::Off);
    EXPECT_FALSE(setup.enabled_before_init);
    EXPECT_TRUE(entries_with_message(setup.log_path, testing::BEFORE_INIT_MESSAGE).empty());
}

// The logger is already installed by the shared setup, so a second install returns an error.
TEST(ProcessLoggerTest, SecondInstallFails) {
    process_log_setup();
    EXPECT_FALSE(install_logger().has_value());
}

// A second init with another folder fails with an error text. The running file still receives the
// warning once, and the other folder gets no "resources" subfolder, so nothing was created there.
TEST(ProcessLoggerTest, SecondInitFailsAndLeavesTheRunningLogAlone) {
    const auto& setup = process_log_setup();
    std::string message = unique_message("kept across a second init");
    log::warn(log::LIB_TARGET, "{}", message);

    TempDir other;
    auto second = init_logger(FakeApp{other.path()});
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "日志记录器已初始化");
    EXPECT_EQ(entries_with_message(setup.log_path, message).size(), 1u);
    EXPECT_FALSE(fs::exists(other.path() / "resources"));
}

// Under WARN, Info is disabled and skipped while a Warn record is written with the hardware
// target's full name.
TEST(ProcessLoggerTest, LevelFromTheVariableFiltersInfo) {
    const auto& setup = process_log_setup();
    std::string info = unique_message("info under warn");
    std::string warn = unique_message("warn under warn");
    EXPECT_FALSE(log::enabled(log::Level::Info, log::LIB_TARGET));
    EXPECT_TRUE(log::enabled(log::Level::Warn, log::LIB_TARGET));

    log::info(log::LIB_TARGET, "{}", info);
    log::warn(log::HARDWARE_TARGET, "{}", warn);

    EXPECT_TRUE(entries_with_message(setup.log_path, info).empty());
    auto entries = entries_with_message(setup.log_path, warn);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, "WARN");
    EXPECT_EQ(entries[0].target, "qorv_client_lib::hardware");
}

// Info and Debug lie above the Warn maximum and never format their arguments, so the counter stays
// 0; an Error record formats its argument exactly once.
TEST(ProcessLoggerTest, RecordsAboveTheMaximumAreNeverFormatted) {
    process_log_setup();
    int format_calls = 0;
    log::info(log::LIB_TARGET, "{}", CountedArgument{&format_calls});
    log::debug(log::LIB_TARGET, "{}", CountedArgument{&format_calls});
    EXPECT_EQ(format_calls, 0);
    log::error(log::LIB_TARGET, "{}", CountedArgument{&format_calls});
    EXPECT_EQ(format_calls, 1);
}

// Both the toolkit target and one beneath it are dropped, even at Error and Warn.
TEST(ProcessLoggerTest, ToolkitRecordsNeverReachTheFile) {
    const auto& setup = process_log_setup();
    std::string message = unique_message("toolkit record");
    log::error(log::TOOLKIT_TARGET, "{}", message);
    log::warn(fmt::format("{}::events", log::TOOLKIT_TARGET), "{}", message);
    EXPECT_TRUE(entries_with_message(setup.log_path, message).empty());
}

// A frontend row: level text, optional target, and the entry expected, or nullopt when nothing
// should be written.
struct FrontendCase {
    const char* label;
    std::string level;
    std::optional<std::string> target;
    std::optional<testing::LogEntry> expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const FrontendCase& c, std::ostream* out) {
    *out << c.label;
}

class LogFromFrontendTest : public ::testing::TestWithParam<FrontendCase> {};

// Calls `log_from_frontend` directly, without the dispatcher, against the shared file.
TEST_P(LogFromFrontendTest, WritesWarningsAndErrorsOnly) {
    const auto& setup = process_log_setup();
    const FrontendCase& c = GetParam();
    std::string message = unique_message(c.label);

    log_from_frontend(c.level, message, c.target);

    auto entries = entries_with_message(setup.log_path, message);
    if (!c.expected) {
        EXPECT_TRUE(entries.empty());
        return;
    }
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, c.expected->level);
    EXPECT_EQ(entries[0].target, c.expected->target);
}

// Only lowercase "warn" and "error" are written; "ERROR", "Warn", "info", "debug" and an empty
// level all write nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogFromFrontendTest,
    ::testing::Values(FrontendCase{"error_without_target", "error", std::nullopt,
                                   testing::LogEntry{"ERROR", "frontend"}},
                      FrontendCase{"warn_with_target", "warn", "Screenbacklight.capture",
                                   testing::LogEntry{"WARN", "Screenbacklight.capture"}},
                      FrontendCase{"empty_target_writes_module_path", "error", "",
                                   testing::LogEntry{"ERROR", "qorv_client_lib::logger"}},
                      FrontendCase{"info", "info", std::nullopt, std::nullopt},
                      FrontendCase{"debug", "debug", "HID", std::nullopt},
                      FrontendCase{"capitalised_warn", "Warn", std::nullopt, std::nullopt},
                      FrontendCase{"upper_case_error", "ERROR", std::nullopt, std::nullopt},
                      FrontendCase{"empty_level", "", std::nullopt, std::nullopt}),
    [](const auto& test) { return std::string{test.param.label}; });

}  // namespace
}  // namespace veltra::logger
