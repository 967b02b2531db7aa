// The platform's runner against a real child (test_child.cpp), and the
// text helpers of the runner port. Runs on Linux and, for the Windows
// adapter, under Wine.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_runner.hpp"
#include "platform/tests/test_child_path.hpp"
#include "testing/exit_reports.hpp"

namespace veltra::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::string lossy;
};

void PrintTo(const Utf8Case& sample, std::ostream* out) {
    *out << sample.name;
}

class DecodeUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(DecodeUtf8, ReplacesEachMaximalIllFormedSubpart) {
    const Utf8Case& sample = GetParam();
    EXPECT_EQ(decode_utf8_lossy(sample.bytes), sample.lossy);
    EXPECT_EQ(is_valid_utf8(sample.bytes), sample.bytes == sample.lossy);
    EXPECT_TRUE(is_valid_utf8(decode_utf8_lossy(sample.bytes)));
}

const std::string fffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Samples, DecodeUtf8,
    ::testing::Values(Utf8Case{"Empty", "", ""},
                      Utf8Case{"Ascii", "schtasks /query", "schtasks /query"},
                      Utf8Case{"Chinese", "错误: 拒绝访问。", "错误: 拒绝访问。"},
                      Utf8Case{"FourByte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                      Utf8Case{"Latin1Byte", "caf\xE9!", "caf" + fffd + "!"},
                      Utf8Case{"LoneContinuation", "a\x80z", "a" + fffd + "z"},
                      Utf8Case{"TruncatedThreeByte", "\xE9\x94", fffd},
                      Utf8Case{"TruncatedThenAscii", "\xE9\x94x", fffd + "x"},
                      Utf8Case{"OverlongSlash", "\xC0\xAF", fffd + fffd},
                      Utf8Case{"OverlongThreeByte", "\xE0\x80\xAF", fffd + fffd + fffd},
                      Utf8Case{"Surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
                      Utf8Case{"AboveUnicode", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
                      Utf8Case{"InvalidLead", "\xFF", fffd},
                      Utf8Case{"EmbeddedNul", std::string("a\0b", 3), std::string("a\0b", 3)}),
    [](const auto& sample) { return std::string(sample.param.name); });

TEST(ProcessResultText, DecodesBothStreams) {
    const ProcessResult result{1, "ok\xFF", "\xE6\x8B\x92\xE7\xBB\x9D"};
    EXPECT_EQ(result.stdout_text(), "ok" + fffd);
    EXPECT_EQ(result.stderr_text(), "拒绝");
}

TEST(CheckCommand, RefusesWhatCannotReachAChild) {
    EXPECT_TRUE(check_command("schtasks", {"/query", ""}));
    EXPECT_FALSE(check_command("", {}));
    EXPECT_FALSE(check_command(std::string("sch\0tasks", 9), {}));
    EXPECT_FALSE(check_command("schtasks", {"/tn", std::string("VELTRA\0MONDE", 12)}));
}

class SystemRunner : public ::testing::Test {
  protected:
    void SetUp() override {
        child_ = testing::test_child_path();
        if (child_.empty()) {
            GTEST_SKIP() << "the test child program was not built";
        }
    }

    RunResult run_child(std::vector<std::string> arguments, RunOptions options = {}) {
        return system_process_runner().run(child_, arguments, options);
    }

    std::string child_;
};

// Arguments that a careless quoting would change on their way to the child.
const std::vector<std::string> tricky_arguments = {
    "plain",
    "",
    " ",
    "two words",
    "tab\there",
    "new\nline",
    "\"",
    "\"\"",
    "\"quoted\"",
    "a\"\"b",
    "\\",
    "\\\\",
    "trailing\\",
    "trailing space\\",
    "trailing spaces\\\\",
    "a\\\"b",
    "a\\\\\"b",
    "\\\"",
    "C:\\Program Files\\VELTRAMONDE\\VELTRAMONDE.exe",
    "\"C:\\Program Files\\VELTRAMONDE\\VELTRAMONDE.exe\"",
    "\"C:\\Program Files\\VELTRAMONDE\\\"",
    "ends with space ",
    "  leading",
    "中文 参数",
    "emoji \xF0\x9F\x98\x80",
    "%PATH% ^&|<> 'single'",
    "/tr",
};

TEST_F(SystemRunner, PassesEveryArgumentExactly) {
    std::vector<std::string> arguments{"argv"};
    arguments.insert(arguments.end(), tricky_arguments.begin(), tricky_arguments.end());
    const RunResult result = run_child(arguments);
    ASSERT_TRUE(result) << result.error();
    std::string expected;
    for (const std::string& argument : tricky_arguments) {
        expected += argument;
        expected.push_back('\0');
    }
    EXPECT_EQ(result->exit_code, 0);
    EXPECT_EQ(result->stdout_bytes, expected);
}

TEST_F(SystemRunner, ReportsExitCodeAndBothStreams) {
    const RunResult result = run_child({"exit", "3", "out 输出", "err <FF>"});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->exit_code, 3);
    EXPECT_EQ(result->stdout_bytes, "out 输出");
    EXPECT_EQ(result->stderr_bytes, "err \xFF");
    EXPECT_EQ(result->stderr_text(), "err " + fffd);
}

TEST_F(SystemRunner, DrainsLargeOutputOnBothStreams) {
    // Far beyond any pipe buffer on either stream: reading one stream to its
    // end before the other would stall the child.
    const std::size_t size = 8 * 1024 * 1024;
    const RunResult result = run_child({"flood", std::to_string(size)});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->exit_code, 0);
    EXPECT_EQ(result->stdout_bytes.size(), size);
    EXPECT_EQ(result->stderr_bytes.size(), size);
}

TEST_F(SystemRunner, DiscardedOutputIsEmpty) {
    RunOptions options;
    options.output = OutputMode::Discard;
    const RunResult result = run_child({"exit", "5", "out", "err"}, options);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->exit_code, 5);
    EXPECT_THAT(result->stdout_bytes, IsEmpty());
    EXPECT_THAT(result->stderr_bytes, IsEmpty());
}

#ifdef _WIN32
// Under Wine a child ended while it is still starting can leave its console
// host behind, holding the test's output open; give it time to start.
constexpr std::chrono::milliseconds short_limit{1500};
#else
constexpr std::chrono::milliseconds short_limit{300};
#endif

TEST_F(SystemRunner, EndsAChildThatOutlivesTheTimeOut) {
    for (const OutputMode mode : {OutputMode::Capture, OutputMode::Discard}) {
        RunOptions options;
        options.output = mode;
        options.timeout = short_limit;
        const auto started = std::chrono::steady_clock::now();
        const RunResult result = run_child({"sleep", "60000"}, options);
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), timed_out_text(child_, options.timeout));
        // The call returns near the limit, not when the child would have ended.
        EXPECT_LT(took, std::chrono::seconds(20));
    }
}

TEST_F(SystemRunner, AMissingProgramCannotStart) {
    const RunResult result = system_process_runner().run(child_ + "-missing", {"argv"});
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), Not(IsEmpty()));
    EXPECT_THAT(result.error(), Not(HasSubstr("did not finish")));
}

TEST_F(SystemRunner, RefusesAnArgumentWithNul) {
    const RunResult result = run_child({"argv", std::string("a\0b", 3)});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "an argument contains a NUL character");
}

// How the end of a child that `terminate` ended is told.
DetachedExit terminated_exit(ProcessId pid) {
#ifdef _WIN32
    return DetachedExit{pid, 1, false, true};  // TerminateProcess's code
#else
    return DetachedExit{pid, SIGKILL, true, true};
#endif
}

TEST_F(SystemRunner, StartsDetachedAndTerminates) {
    ProcessRunner& runner = system_process_runner();
    const testing::ExitReports reports;
    const auto pid = runner.start_detached(child_, {"sleep", "60000"}, reports.handler());
    ASSERT_TRUE(pid) << pid.error();
    EXPECT_GT(*pid, 0);
    EXPECT_TRUE(runner.terminate(*pid));
    EXPECT_THAT(reports.wait_for(1), ElementsAre(terminated_exit(*pid)));
    // Collected: there is nothing left to end, whoever has the id by now.
    EXPECT_FALSE(runner.terminate(*pid));
}

TEST_F(SystemRunner, ReportsOnceHowADetachedChildEndedOnItsOwn) {
    ProcessRunner& runner = system_process_runner();
    for (const int code : {0, 3}) {
        const testing::ExitReports reports;
        const auto pid = runner.start_detached(child_, {"exit", std::to_string(code), "", ""},
                                               reports.handler());
        ASSERT_TRUE(pid) << pid.error();
        EXPECT_THAT(reports.wait_for(1), ElementsAre(DetachedExit{*pid, code, false, false}));
        EXPECT_FALSE(runner.terminate(*pid));
        EXPECT_THAT(reports.wait_for(2, std::chrono::seconds(0)),
                    ElementsAre(DetachedExit{*pid, code, false, false}));
    }
}

constexpr int race_tries = 400;

// Starts a child that exits with 0 at once. Wine now and then fails a start
// with its internal error (about once in 7000 starts); the race below is about
// terminate meeting an exit, not about starts, so such a start is made again.
std::expected<ProcessId, std::string> start_exiting_child(ProcessRunner& runner,
                                                          const std::string& child,
                                                          const ExitHandler& on_exit) {
    auto pid = runner.start_detached(child, {"exit", "0", "", ""}, on_exit);
#ifdef _WIN32
    for (int again = 0; again < 3 && !pid && pid.error() == "Internal error."; ++again) {
        pid = runner.start_detached(child, {"exit", "0", "", ""}, on_exit);
    }
#endif
    return pid;
}

// A child that exits with 0 at once, ended at the same moment: whichever
// comes first, terminate neither fails for a child that did end nor calls
// its own exit a termination, and its on_exit has run when terminate returns.
TEST_F(SystemRunner, TerminateRacesAChildThatEndsOnItsOwn) {
    ProcessRunner& runner = system_process_runner();
    int refused = 0;
    int miscalled = 0;
    int unreported = 0;
    for (int attempt = 0; attempt < race_tries; ++attempt) {
        const testing::ExitReports reports;
        const auto pid = start_exiting_child(runner, child_, reports.handler());
        ASSERT_TRUE(pid) << pid.error();
        // Spread the calls over the child's short life and its collection.
        std::this_thread::sleep_for(std::chrono::microseconds(attempt % 8 * 150));
        const auto ended = runner.terminate(*pid);
        const std::vector<DetachedExit> so_far = reports.wait_for(1, std::chrono::seconds(0));
        if (!ended && ended.error().find("is no running child") == std::string::npos) {
            ++refused;
            ADD_FAILURE() << "terminate failed: " << ended.error();
        }
        if (ended && so_far.empty()) {
            ++unreported;
        }
        const std::vector<DetachedExit> reported = reports.wait_for(1);
        ASSERT_EQ(reported.size(), 1u);
        const DetachedExit own{*pid, 0, false, false};
        if (reported[0] != own && reported[0] != terminated_exit(*pid)) {
            ++miscalled;
            ADD_FAILURE() << ::testing::PrintToString(reported[0]);
        }
    }
    EXPECT_EQ(refused, 0) << "of " << race_tries;
    EXPECT_EQ(miscalled, 0) << "of " << race_tries;
    EXPECT_EQ(unreported, 0) << "of " << race_tries;
}

TEST_F(SystemRunner, TerminateReturnsAfterTheChildsOnExitHasRun) {
    ProcessRunner& runner = system_process_runner();
    const testing::ExitReports reports;
    const ExitHandler record = reports.handler();
    // A handler that takes its time, as logging to a slow disk may.
    const auto pid = runner.start_detached(child_, {"sleep", "60000"}, [record](const auto& exit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        record(exit);
    });
    ASSERT_TRUE(pid) << pid.error();
    ASSERT_TRUE(runner.terminate(*pid));
    EXPECT_THAT(reports.wait_for(1, std::chrono::seconds(0)), ElementsAre(terminated_exit(*pid)));
}

// A child whose end is being told when terminate is called: terminate refuses
// the id, but only once the child's on_exit has returned.
TEST_F(SystemRunner, TerminateWhileTheEndIsToldRefusesOnceOnExitHasRun) {
    ProcessRunner& runner = system_process_runner();
    const testing::ExitReports begun;
    const testing::ExitReports told;
    const auto pid =
        runner.start_detached(child_, {"exit", "0", "", ""},
                              [begin = begun.handler(), end = told.handler()](const auto& exit) {
                                  begin(exit);
                                  std::this_thread::sleep_for(std::chrono::milliseconds(200));
                                  end(exit);
                              });
    ASSERT_TRUE(pid) << pid.error();
    const DetachedExit own{*pid, 0, false, false};
    ASSERT_THAT(begun.wait_for(1), ElementsAre(own));
    const auto ended = runner.terminate(*pid);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error(), std::to_string(*pid) + " is no running child of this process");
    EXPECT_THAT(told.wait_for(1, std::chrono::seconds(0)), ElementsAre(own));
}

// How many children each thread of the crowd test starts, what they do, and
// how long their handlers take, which keeps a child's end being told while
// others end.
#ifdef _WIN32
// A child costs Wine far more than Linux (and now and then Wine fails a start
// with an internal error), and each child's end is told on a thread of its
// own: fewer children, slower handlers. They sleep until ended: under Wine a
// child that exits on its own as TerminateProcess reaches it now and then
// leaves its console host behind, holding the test's output open.
constexpr int crowd_tries = 5;
constexpr std::chrono::milliseconds crowd_pause{20};
const std::vector<std::string> crowd_child{"sleep", "60000"};
#else
// One reaper tells every end in turn. The children exit at once, so that
// terminate meets children that ended on their own as well.
constexpr int crowd_tries = 60;
constexpr std::chrono::milliseconds crowd_pause{1};
const std::vector<std::string> crowd_child{"exit", "0", "", ""};
#endif
constexpr int crowd_threads = 8;

// What the threads of the crowd test saw, with the first fault for the message.
struct CrowdFaults {
    std::mutex mutex;
    int failed = 0;      // a start, or terminate with another error than a refused id
    int unreported = 0;  // terminate returned before on_exit had
    int miscalled = 0;   // neither the child's own end nor its termination
    std::string first;

    void add(int& count, std::string what) {
        std::lock_guard lock(mutex);
        ++count;
        if (first.empty()) {
            first = std::move(what);
        }
    }
};

// Several threads each start short-lived children and end them at once, so
// that the ends of other children are told all the while: however terminate
// answers, the child's on_exit has returned by then, and told its own end.
TEST_F(SystemRunner, TerminateReturnsAfterOnExitWhileOtherThreadsEndChildren) {
    ProcessRunner& runner = system_process_runner();
    CrowdFaults faults;
    const auto end_children = [&] {
        for (int attempt = 0; attempt < crowd_tries; ++attempt) {
            const testing::ExitReports reports;
            const auto pid = runner.start_detached(child_, crowd_child,
                                                   [record = reports.handler()](const auto& exit) {
                                                       std::this_thread::sleep_for(crowd_pause);
                                                       record(exit);
                                                   });
            if (!pid) {
                faults.add(faults.failed, "start_detached: " + pid.error());
                return;
            }
            const auto ended = runner.terminate(*pid);
            const std::vector<DetachedExit> reported = reports.wait_for(1, std::chrono::seconds(0));
            const std::vector<DetachedExit> own{{*pid, 0, false, false}};
            const std::vector<DetachedExit> terminated{terminated_exit(*pid)};
            if (!ended && ended.error().find("is no running child") == std::string::npos) {
                faults.add(faults.failed, "terminate: " + ended.error());
            } else if (reported.empty()) {
                faults.add(faults.unreported, "child " + std::to_string(*pid) + " unreported");
            } else if (reported != own && reported != terminated) {
                faults.add(faults.miscalled, ::testing::PrintToString(reported));
            }
        }
    };
    std::vector<std::thread> threads;
    for (int index = 0; index < crowd_threads; ++index) {
        threads.emplace_back(end_children);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const int tries = crowd_threads * crowd_tries;
    EXPECT_EQ(faults.failed, 0) << "of " << tries << ", first: " << faults.first;
    EXPECT_EQ(faults.unreported, 0) << "of " << tries << ", first: " << faults.first;
    EXPECT_EQ(faults.miscalled, 0) << "of " << tries << ", first: " << faults.first;
}

// An on_exit that calls the runner: it starts and ends another child, ends a
// third that runs already, and asks to end its own child, which has ended.
// None of them waits for the thread that runs the handler.
TEST_F(SystemRunner, OnExitMayStartAndTerminateChildren) {
    ProcessRunner& runner = system_process_runner();
    const testing::ExitReports others;
    const auto running = runner.start_detached(child_, {"sleep", "60000"}, others.handler());
    ASSERT_TRUE(running) << running.error();

    struct Outcome {
        std::expected<ProcessId, std::string> started = std::unexpected(std::string("not run"));
        std::expected<void, std::string> ended_started = std::unexpected(std::string("not run"));
        std::expected<void, std::string> ended_running = std::unexpected(std::string("not run"));
        std::expected<void, std::string> ended_itself = std::unexpected(std::string("not run"));
    };
    auto outcome = std::make_shared<Outcome>();
    const testing::ExitReports own;
    const ExitHandler record = own.handler();
    const ProcessId running_pid = *running;
    const std::string child = child_;
    const auto first = runner.start_detached(
        child_, {"exit", "0", "", ""},
        [&runner, outcome, record, running_pid, child](const auto& exit) {
            outcome->started = runner.start_detached(child, {"sleep", "60000"}, nullptr);
            if (outcome->started) {
                outcome->ended_started = runner.terminate(*outcome->started);
            }
            outcome->ended_running = runner.terminate(running_pid);
            outcome->ended_itself = runner.terminate(exit.pid);
            record(exit);
        });
    ASSERT_TRUE(first) << first.error();
    ASSERT_THAT(own.wait_for(1), ElementsAre(DetachedExit{*first, 0, false, false}));
    EXPECT_TRUE(outcome->started) << outcome->started.error();
    EXPECT_TRUE(outcome->ended_started) << outcome->ended_started.error();
    EXPECT_TRUE(outcome->ended_running) << outcome->ended_running.error();
    EXPECT_TRUE(outcome->ended_itself) << outcome->ended_itself.error();
    EXPECT_THAT(others.wait_for(1), ElementsAre(terminated_exit(running_pid)));
}

TEST_F(SystemRunner, SeveralRunsAtOnceKeepTheirOwnOutput) {
    std::vector<std::thread> threads;
    std::vector<RunResult> results(6, std::unexpected(std::string("not run")));
    for (std::size_t index = 0; index < results.size(); ++index) {
        threads.emplace_back([&, index] {
            results[index] = run_child({"exit", std::to_string(index), std::to_string(index), ""});
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t index = 0; index < results.size(); ++index) {
        ASSERT_TRUE(results[index]) << results[index].error();
        EXPECT_EQ(results[index]->exit_code, static_cast<int>(index));
        EXPECT_EQ(results[index]->stdout_bytes, std::to_string(index));
    }
}

}  // namespace
}  // namespace veltra::platform
