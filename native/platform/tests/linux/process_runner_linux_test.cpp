// The Linux runner with ordinary tools: what ends a child, and what is left
// of it afterwards.

#include <linux/futex.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "platform/process_runner.hpp"
#include "testing/exit_reports.hpp"
#include "testing/fixture_tree.hpp"
#include "testing/proc_children.hpp"

extern char** environ;

namespace veltra::platform {
namespace {

using ::testing::ElementsAre;
using testing::ExitReports;
using testing::FixtureTree;
using testing::is_child_of_this_process;
using testing::stops_being_a_child;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::string content;
    std::getline(file, content);
    return content;
}

// Gone, or a zombie that nothing runs in any more.
bool has_ended(pid_t pid) {
    if (::kill(pid, 0) != 0) {
        return errno == ESRCH;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto state = line.rfind(')');
    return state != std::string::npos && state + 2 < line.size() && line[state + 2] == 'Z';
}

bool ends_within(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!has_ended(pid)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

RunOptions short_limit() {
    RunOptions options;
    options.timeout = std::chrono::milliseconds(300);
    return options;
}

TEST(LinuxRunner, TheTimeOutKillsTheChild) {
    const FixtureTree folder("runner");
    const auto pid_file = folder.path() / "pid";
    const auto started = std::chrono::steady_clock::now();
    const RunResult result = system_process_runner().run(
        "sh", {"-c", "echo $$ > \"$0\"; exec sleep 60", pid_file.string()}, short_limit());
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "sh did not finish within 300 ms and was ended");
    EXPECT_LT(took, std::chrono::seconds(10));
    const pid_t pid = std::stoi(read_file(pid_file));
    EXPECT_TRUE(has_ended(pid));
}

TEST(LinuxRunner, TheTimeOutAlsoEndsWhatTheChildStarted) {
    const FixtureTree folder("runner");
    const auto pid_file = folder.path() / "pid";
    const RunResult result = system_process_runner().run(
        "sh", {"-c", "sleep 60 & echo $! > \"$0\"; wait", pid_file.string()}, short_limit());
    ASSERT_FALSE(result);
    const pid_t grandchild = std::stoi(read_file(pid_file));
    EXPECT_TRUE(ends_within(grandchild, std::chrono::seconds(5)));
}

TEST(LinuxRunner, AGrandchildHoldingTheOutputCannotHoldTheCallPastTheLimit) {
    const auto started = std::chrono::steady_clock::now();
    const RunResult result =
        system_process_runner().run("sh", {"-c", "sleep 60 & echo started"}, short_limit());
    EXPECT_FALSE(result);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(LinuxRunner, ExitCodesAndSignals) {
    ProcessRunner& runner = system_process_runner();
    EXPECT_EQ(runner.run("sh", {"-c", "exit 0"})->exit_code, 0);
    EXPECT_EQ(runner.run("sh", {"-c", "exit 3"})->exit_code, 3);
    EXPECT_EQ(runner.run("sh", {"-c", "kill -9 $$"})->exit_code, 128 + SIGKILL);
}

TEST(LinuxRunner, TheChildReadsNothingFromStandardInput) {
    const RunResult result = system_process_runner().run("sh", {"-c", "cat; echo end"});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->stdout_bytes, "end\n");
}

TEST(LinuxRunner, AProgramThatIsNotFoundGivesTheSystemText) {
    const RunResult result = system_process_runner().run("veltra-no-such-program", {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::system_category().message(ENOENT));
}

TEST(LinuxRunner, TerminateEndsADetachedChild) {
    ProcessRunner& runner = system_process_runner();
    const auto pid = runner.start_detached("sleep", {"60"});
    ASSERT_TRUE(pid) << pid.error();
    ASSERT_TRUE(runner.terminate(*pid));
    // terminate reaps its own child, so nothing of it is left.
    EXPECT_EQ(::kill(static_cast<pid_t>(*pid), 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(runner.terminate(0));
}

TEST(LinuxRunner, ADetachedChildThatEndsAtOnceIsCollected) {
    struct Case {
        const char* script;
        bool with_handler;
        int code;
        bool by_signal;
    };
    ProcessRunner& runner = system_process_runner();
    for (const Case& c : {Case{"exit 3", true, 3, false}, Case{"kill -9 $$", true, SIGKILL, true},
                          Case{"exit 1", false, 1, false}}) {
        const ExitReports reports;
        const auto pid = runner.start_detached("sh", {"-c", c.script},
                                               c.with_handler ? reports.handler() : nullptr);
        ASSERT_TRUE(pid) << pid.error();
        if (c.with_handler) {
            EXPECT_THAT(reports.wait_for(1),
                        ElementsAre(DetachedExit{*pid, c.code, c.by_signal, false}))
                << c.script;
        }
        // No zombie is left waiting for this process to collect it.
        EXPECT_TRUE(stops_being_a_child(static_cast<pid_t>(*pid))) << c.script;
    }
}

// Holds the runner's one reaper thread in the on_exit of a child of its own,
// so that the children ending meanwhile stay uncollected until `release`.
class HeldReaper {
  public:
    HeldReaper() {
        const auto pid = system_process_runner().start_detached(
            "sh", {"-c", "exit 0"}, [gate = gate_](const DetachedExit&) {
                gate->holding.count_down();
                gate->released.wait();
            });
        ok_ = pid.has_value();
        if (ok_) {
            gate_->holding.wait();
        }
    }
    ~HeldReaper() { release(); }
    HeldReaper(const HeldReaper&) = delete;
    HeldReaper& operator=(const HeldReaper&) = delete;

    bool holding() const { return ok_; }
    void release() {
        if (ok_ && !released_) {
            released_ = true;
            gate_->released.count_down();
        }
    }

  private:
    struct Gate {
        std::latch holding{1};
        std::latch released{1};
    };
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    bool ok_ = false;
    bool released_ = false;
};

// Whether thread `tid` of this process waits in the kernel for a futex (a
// lock or a condition variable to be released), as /proc tells it.
bool waits_on_futex(pid_t tid) {
    std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;  // the text "running" reads as no number
    std::string address;
    std::string operation;
    if (!(syscall >> number >> address >> operation) || number != SYS_futex) {
        return false;
    }
    const unsigned long command = std::strtoul(operation.c_str(), nullptr, 16) & FUTEX_CMD_MASK;
    return command == FUTEX_WAIT || command == FUTEX_WAIT_BITSET;
}

// terminate(pid) on a thread of its own, letting the reaper go once that
// thread waits for it: terminate waits for nothing before it has sent its
// signal, so the reaper cannot tell the child's end before then.
std::expected<void, std::string> terminate_then_release(ProcessId pid, HeldReaper& reaper) {
    std::atomic<pid_t> terminating{0};
    std::atomic<bool> returned{false};
    std::expected<void, std::string> ended = std::unexpected(std::string("not run"));
    std::thread thread([&] {
        terminating = ::gettid();
        ended = system_process_runner().terminate(pid);
        returned = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool waiting = false;
    while (!waiting && !returned && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        waiting = terminating != 0 && waits_on_futex(terminating);
    }
    reaper.release();
    thread.join();
    if (!waiting && ended) {
        return std::unexpected(std::string("terminate returned without waiting for the reaper"));
    }
    return ended;
}

// Until `pid` has exited, leaving it for whoever collects it.
bool wait_for_exit_uncollected(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0;
}

// A child that has ended before terminate is called: still uncollected (a
// zombie, which takes the signal), or collected by someone else (which the
// signal cannot reach any more). Neither is a failure, and a known end is the
// child's own.
TEST(LinuxRunner, TerminateOfAChildThatHasEndedIsNoFailure) {
    struct Case {
        const char* name;
        bool collected_by_someone_else;
    };
    for (const Case& c : {Case{"uncollected", false}, Case{"collected elsewhere", true}}) {
        HeldReaper reaper;
        ASSERT_TRUE(reaper.holding()) << c.name;
        const ExitReports reports;
        const auto pid =
            system_process_runner().start_detached("sh", {"-c", "exit 0"}, reports.handler());
        ASSERT_TRUE(pid) << pid.error();
        const auto child = static_cast<pid_t>(*pid);
        ASSERT_TRUE(wait_for_exit_uncollected(child)) << c.name;
        if (c.collected_by_someone_else) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child) << c.name;
        }
        const auto ended = terminate_then_release(*pid, reaper);
        EXPECT_TRUE(ended) << c.name << ": " << ended.error();
        if (c.collected_by_someone_else) {
            // Its status went to whoever collected it.
            EXPECT_THAT(reports.wait_for(1, std::chrono::seconds(0)), ::testing::IsEmpty());
        } else {
            EXPECT_THAT(reports.wait_for(1, std::chrono::seconds(0)),
                        ElementsAre(DetachedExit{*pid, 0, false, false}));
        }
    }
}

// A child that this test starts and waits for itself, as `run`, QProcess and
// the system's posix_spawn users do.
pid_t spawn_sleeper() {
    const char* argv[] = {"sleep", "60", nullptr};
    pid_t pid = 0;
    const int error =
        ::posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ);
    return error == 0 ? pid : -1;
}

TEST(LinuxRunner, LeavesAloneTheChildrenItDidNotStartDetached) {
    ProcessRunner& runner = system_process_runner();
    // While the runner watches a detached child of its own...
    const auto detached = runner.start_detached("sleep", {"60"});
    ASSERT_TRUE(detached) << detached.error();
    const pid_t other = spawn_sleeper();
    ASSERT_GT(other, 0);

    // ...it refuses to end a child it did not start...
    EXPECT_FALSE(runner.terminate(other));
    EXPECT_TRUE(is_child_of_this_process(other));

    // ...and does not take its exit status from the one who waits for it.
    ASSERT_EQ(::kill(other, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(runner.terminate(*detached));
}

}  // namespace
}  // namespace veltra::platform
