/*
 * Tests `LogState`, which turns records into lines and appends them to one file. It filters them
 * by level and by toolkit target, empties the file once it reaches a size limit, shuts itself off
 * for good after a failure under its lock, and keeps concurrent writers' lines whole. Each test
 * builds a `StateInDir`, writes records through the state, then reads the file back with
 * `read_lines` and matches the lines against `LINE_PATTERN`.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "logger/log_state.hpp"
#include "test_support.hpp"

namespace veltra::logger {
namespace {

namespace fs = std::filesystem;
using log::Level;
using log::LevelFilter;
using log::Record;
using testing::read_file;
using testing::read_lines;
using testing::TempDir;

// A state writing to <dir>/logs/app.log.
struct StateInDir {
    // Throws with the open error, so a failed open stops the test instead of leaving `state` null;
    // `path` may use `dir` here only because `dir` is declared before it.
    explicit StateInDir(LevelFilter level, LogStateOptions options = {})
        : path(dir.path() / "logs" / "app.log") {
        auto file = open_log_file(path);
        if (!file) {
            throw std::runtime_error(file.error());
        }
        state = std::make_unique<LogState>(level, path, std::move(*file), std::move(options));
    }

    // Declaration order matters: `dir` must be built before `path` is initialised from it.
    TempDir dir;
    fs::path path;
    std::unique_ptr<LogState> state;
};

// `Record` holds views, so the strings passed in must outlive the record; in these tests they are
// literals or locals alive through `write`.
Record record(Level level, std::string_view target, std::string_view message,
              std::optional<std::string_view> module_path = std::nullopt) {
    return Record{level, target, module_path, message};
}

// Builds a local time through `mktime`, which takes years from 1900 and months from 0: 2024-05-06
// becomes tm_year 124 and tm_mon 4. A tm_isdst of -1 lets `mktime` decide daylight saving itself.
std::chrono::system_clock::time_point local_time_point(int year, int month, int day, int hour,
                                                       int minute, int second, int millis) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts)) +
           std::chrono::milliseconds(millis);
}

// Milliseconds are zero-padded to three digits (12 gives "012"). An empty message still keeps the
// space after the target before the line feed.
TEST(LogLineTest, LocalTimeLevelTargetAndMessageInTheirPlaces) {
    auto time = local_time_point(2024, 5, 6, 7, 8, 9, 12);
    EXPECT_EQ(
        format_log_line(time, record(Level::Warn, "qorv_client_lib", "设备未连接: 1A86:FE07")),
        "[2024-05-06 07:08:09.012] [WARN] [qorv_client_lib] 设备未连接: 1A86:FE07\n");
    EXPECT_EQ(format_log_line(local_time_point(2023, 12, 31, 23, 59, 59, 999),
                              record(Level::Error, "t", "")),
              "[2023-12-31 23:59:59.999] [ERROR] [t] \n");
}

// The file must hold exactly one line, end in a line feed and contain no carriage return.
TEST(LogLineTest, WrittenLineIsOneWellFormedLineEndingInALineFeed) {
    StateInDir log(LevelFilter::Info);
    log.state->write(record(Level::Info, "qorv_client_lib::capture", "捕获已启动"));

    std::string content = read_file(log.path);
    ASSERT_FALSE(content.empty());
    EXPECT_EQ(content.back(), '\n');
    EXPECT_EQ(content.find('\r'), std::string::npos);
    auto lines = read_lines(log.path);
    ASSERT_EQ(lines.size(), 1u);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, std::regex{testing::LINE_PATTERN})) << lines[0];
    EXPECT_EQ(match[1], "INFO");
    EXPECT_EQ(match[2], "qorv_client_lib::capture");
    EXPECT_EQ(match[3], "捕获已启动");
}

// One target-fallback row: the target and module path written, and the target expected in the
// line.
struct TargetCase {
    const char* label;
    std::string_view target;
    std::optional<std::string_view> module_path;
    std::string_view expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TargetCase& c, std::ostream* out) {
    *out << c.label;
}

class TargetFallbackTest : public ::testing::TestWithParam<TargetCase> {};

// A non-empty target is written as is; an empty one is replaced by the module path, and by
// "unknown" when there is no module path.
TEST_P(TargetFallbackTest, EmptyTargetFallsBackToModulePathThenUnknown) {
    const TargetCase& c = GetParam();
    StateInDir log(LevelFilter::Info);
    log.state->write(record(Level::Error, c.target, "m", c.module_path));
    auto lines = read_lines(log.path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(fmt::format("] [ERROR] [{}] m", c.expected)), std::string::npos)
        << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Cases, TargetFallbackTest,
                         ::testing::Values(TargetCase{"target_wins", "frontend",
                                                      "qorv_client_lib::logger", "frontend"},
                                           TargetCase{"module_path", "", "qorv_client_lib::logger",
                                                      "qorv_client_lib::logger"},
                                           TargetCase{"unknown", "", std::nullopt, "unknown"}),
                         [](const auto& test) { return std::string{test.param.label}; });

// With a Warn filter only Error and Warn are enabled and written, and they appear in the order
// they were written.
TEST(LogStateTest, WritesOnlyLevelsUpToItsMaximum) {
    StateInDir log(LevelFilter::Warn);
    EXPECT_TRUE(log.state->enabled(Level::Error));
    EXPECT_TRUE(log.state->enabled(Level::Warn));
    EXPECT_FALSE(log.state->enabled(Level::Info));
    EXPECT_FALSE(log.state->enabled(Level::Debug));

    // Each message is its level's name, so every kept line shows which write it came from.
    for (Level level : {Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace}) {
        log.state->write(record(level, "t", log::level_name(level)));
    }
    auto lines = read_lines(log.path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[ERROR] [t] ERROR"), std::string::npos);
    EXPECT_NE(lines[1].find("[WARN] [t] WARN"), std::string::npos);
}

// Even at Trace, records whose target is the toolkit's, one beneath it or "app::toolkit::qt" are
// dropped.
TEST(LogStateTest, ToolkitRecordsAreDroppedAtEveryLevel) {
    StateInDir log(LevelFilter::Trace);
    for (Level level : {Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace}) {
        for (std::string_view target : {"toolkit::qt", "toolkit::qt::events", "app::toolkit::qt"}) {
            log.state->write(record(level, target, "toolkit"));
        }
    }
    // Only the toolkit's own target is dropped, not one that merely looks alike.
    log.state->write(record(Level::Info, "toolkit", "kept"));
    // Only the record's target is checked: an empty target with a toolkit module path is written,
    // and the line shows the module path.
    log.state->write(record(Level::Info, "", "kept too", "toolkit::qt"));

    auto lines = read_lines(log.path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[toolkit] kept"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("[toolkit::qt] kept too"), std::string::npos) << lines[1];
}

// A size-limit row: how far the limit sits from two line sizes, and how many lines the file holds
// after the third write.
struct LimitCase {
    const char* label;
    int extra_bytes;  // size limit minus the size of two lines
    std::size_t lines_after_third;
};

void PrintTo(const LimitCase& c, std::ostream* out) {
    *out << c.label;
}

class SizeLimitTest : public ::testing::TestWithParam<LimitCase> {};

// The limit is 2×L+extra for a line size L. The file is emptied before a write when it already
// holds at least the limit. With extra 0 or -1, the two lines (2L) reach the limit, so the third
// starts a fresh file. With +1 they stay below it, so all three lines remain.
TEST_P(SizeLimitTest, FileAtTheLimitIsEmptiedAndTheNextRecordBecomesItsFirstLine) {
    // Every line has the same length: the time stamp is of fixed width.
    std::size_t line_size = format_log_line({}, record(Level::Info, "t", "line 1")).size();
    // The cast to int lets `extra_bytes` be negative.
    auto limit =
        static_cast<std::uint64_t>(2 * static_cast<int>(line_size) + GetParam().extra_bytes);
    StateInDir log(LevelFilter::Info, LogStateOptions{.size_limit = limit});

    log.state->write(record(Level::Info, "t", "line 1"));
    log.state->write(record(Level::Info, "t", "line 2"));
    log.state->write(record(Level::Info, "t", "line 3"));

    auto lines = read_lines(log.path);
    ASSERT_EQ(lines.size(), GetParam().lines_after_third);
    EXPECT_NE(lines.back().find("] line 3"), std::string::npos);
    // When the file was emptied it holds exactly one line's bytes, so it was truncated rather than
    // appended to.
    if (lines.size() == 1) {
        EXPECT_EQ(fs::file_size(log.path), line_size);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SizeLimitTest,
                         ::testing::Values(LimitCase{"at_limit", 0, 1},
                                           LimitCase{"above_limit", -1, 1},
                                           LimitCase{"below_limit", 1, 3}),
                         [](const auto& test) { return std::string{test.param.label}; });

// 10 × 1024 × 1024 = 10485760 bytes.
TEST(LogStateTest, DefaultLimitIsTenMebibytes) {
    EXPECT_EQ(MAX_LOG_FILE_SIZE, 10u * 1024 * 1024);
    EXPECT_EQ(LogStateOptions{}.size_limit, MAX_LOG_FILE_SIZE);
}

// The injected clock throws while the state holds its lock. After that single failure the state
// reports even Error as disabled, and later writes are dropped, so only "before" is in the file.
TEST(LogStateTest, WriterFailingUnderTheLockBreaksItForGood) {
    auto fail = std::make_shared<std::atomic<bool>>(false);
    LogStateOptions options;
    // The lambda captures the shared flag, so the copy of the clock that ends up inside the state
    // sees the later stores.
    options.now = [fail] {
        if (fail->load()) {
            throw std::runtime_error("clock failed");
        }
        return std::chrono::system_clock::now();
    };
    StateInDir log(LevelFilter::Info, options);
    log.state->write(record(Level::Info, "t", "before"));

    fail->store(true);
    log.state->write(record(Level::Error, "t", "failing"));
    fail->store(false);

    EXPECT_FALSE(log.state->enabled(Level::Error));
    log.state->write(record(Level::Error, "t", "after"));
    log.state->flush();
    auto lines = read_lines(log.path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("] before"), std::string::npos);
}

// 16 threads write 500 lines each, 8000 in all. Every line must match the pattern whole, and every
// (thread, line) pair must appear exactly once.
TEST(LogStateTest, LinesOfManyThreadsNeverInterleave) {
    constexpr int thread_count = 16;
    constexpr int lines_per_thread = 500;
    StateInDir log(LevelFilter::Info);
    {
        // `jthread` joins when it is destroyed, so all writes are finished when this block ends
        // and before the file is read.
        std::vector<std::jthread> threads;
        for (int t = 0; t < thread_count; ++t) {
            threads.emplace_back([&log, t] {
                for (int i = 0; i < lines_per_thread; ++i) {
                    // "{:-<40}" applied to an empty string gives 40 dashes, which lengthens every
                    // line.
                    std::string message = fmt::format("thread {} line {} {:-<40}", t, i, "");
                    log.state->write(record(Level::Info, "qorv_client_lib", message));
                }
            });
        }
    }

    auto lines = read_lines(log.path);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(thread_count * lines_per_thread));
    const std::regex pattern{testing::LINE_PATTERN};
    const std::regex message_pattern{R"(^thread (\d+) line (\d+) -{40}$)"};
    std::set<std::pair<int, int>> seen;
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, pattern)) << line;
        std::string message = match[3];
        std::smatch numbers;
        ASSERT_TRUE(std::regex_match(message, numbers, message_pattern)) << line;
        seen.emplace(std::stoi(numbers[1]), std::stoi(numbers[2]));
    }
    // The line count was already checked, so an equal set size means no pair repeats and none is
    // missing.
    EXPECT_EQ(seen.size(), lines.size());
}

}  // namespace
}  // namespace veltra::logger
