/*
 * Checks how the logger turns the level variable's text into a filter, both from a given value and
 * from the environment, and how levels are named and compared against a filter. The parameterised
 * suite feeds `parse_log_level` one `LevelCase` per row and compares the filter it returns.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "logger/file_logger.hpp"
#include "logger/log_state.hpp"
#include "test_support.hpp"

namespace veltra::logger {
namespace {

using log::LevelFilter;

// One row of the parse table: `label` names the generated test, and a `value` of nullopt stands
// for an unset variable, which is kept apart from an empty string.
struct LevelCase {
    const char* label;
    std::optional<std::string> value;
    LevelFilter expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const LevelCase& c, std::ostream* out) {
    *out << c.label;
}

class ParseLogLevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(ParseLogLevelTest, KnowsThreeLevelsInAnyCaseAndDefaultsToInfo) {
    const LevelCase& c = GetParam();
    // The nullopt case stays nullopt, so the parser sees an absent value rather than an empty
    // view; the view points into the parameter, which lives for the whole test.
    auto value = c.value ? std::optional<std::string_view>{*c.value} : std::nullopt;
    EXPECT_EQ(parse_log_level(value), c.expected);
}

// Only "error", "warn" and "info" in any ASCII case map to their own filter; debug, trace, off,
// padding, longer words and non-ASCII bytes all fall back to Info. The name generator uses
// `label`, so labels must be unique and valid test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseLogLevelTest,
    ::testing::Values(LevelCase{"error", "error", LevelFilter::Error},
                      LevelCase{"warn_capitals", "WARN", LevelFilter::Warn},
                      LevelCase{"mixed_case_error", "ErRoR", LevelFilter::Error},
                      LevelCase{"info", "info", LevelFilter::Info},
                      LevelCase{"debug_is_info", "Debug", LevelFilter::Info},
                      LevelCase{"trace_is_info", "trace", LevelFilter::Info},
                      LevelCase{"off_is_info", "off", LevelFilter::Info},
                      LevelCase{"unset_is_info", std::nullopt, LevelFilter::Info},
                      LevelCase{"empty_is_info", "", LevelFilter::Info},
                      LevelCase{"padded_is_info", " warn", LevelFilter::Info},
                      LevelCase{"longer_is_info", "warning", LevelFilter::Info},
                      LevelCase{"invalid_utf8_is_info", "\xff\xfe", LevelFilter::Info},
                      LevelCase{"non_ascii_is_info", "\xC3\x89rror", LevelFilter::Info}),
    [](const auto& test) { return std::string{test.param.label}; });

// Changes the process environment; the test ends with the variable unset.
TEST(LogLevelEnvironmentTest, ReadsTheVariableAndDefaultsWhenUnset) {
    const std::string name{LOG_LEVEL_VARIABLE};
    testing::set_environment(name, "Error");
    EXPECT_EQ(log_level_from_environment(), LevelFilter::Error);
    testing::set_environment(name, std::nullopt);
    EXPECT_EQ(log_level_from_environment(), LevelFilter::Info);
}

// A level passes when it is at least as severe as the filter, so Warn passes Info but Debug does
// not, and Off passes nothing, not even Error.
TEST(LevelTest, NamesAndOrderFromMostSevere) {
    using log::Level;
    EXPECT_EQ(log::level_name(Level::Error), "ERROR");
    EXPECT_EQ(log::level_name(Level::Warn), "WARN");
    EXPECT_EQ(log::level_name(Level::Info), "INFO");
    EXPECT_EQ(log::level_name(Level::Debug), "DEBUG");
    EXPECT_EQ(log::level_name(Level::Trace), "TRACE");

    EXPECT_FALSE(log::level_passes(Level::Error, LevelFilter::Off));
    EXPECT_TRUE(log::level_passes(Level::Error, LevelFilter::Error));
    EXPECT_FALSE(log::level_passes(Level::Warn, LevelFilter::Error));
    EXPECT_TRUE(log::level_passes(Level::Warn, LevelFilter::Info));
    EXPECT_FALSE(log::level_passes(Level::Debug, LevelFilter::Info));
}

}  // namespace
}  // namespace veltra::logger
