// The process table of Linux: processes found by the file they run, in a
// fixture /proc and among real processes, and ended by that file's name.

#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/proc_process_table.hpp"
#include "platform/process_runner.hpp"
#include "platform/tests/test_child_path.hpp"
#include "testing/exit_reports.hpp"
#include "testing/fixture_tree.hpp"

namespace veltra::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::FixtureTree;
using ::testing::IsEmpty;

// Returns the ids in ascending order, so `ElementsAre` can check them whatever order the table
// lists processes in.
std::vector<ProcessId> sorted(std::vector<ProcessId> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST(ProcProcessTable, FindsTheFilesProcessesOfOneUser) {
    using namespace std::string_literals;
    FixtureTree proc("proc");
    // Writes one fixture process as a `cmdline` (NUL-separated arguments) and a `status` whose Uid
    // line carries the given ids.
    const auto process = [&](const std::string& pid, const std::string& command_line,
                             const std::string& uids) {
        proc.write(pid + "/cmdline", command_line);
        proc.write(pid + "/status",
                   "Name:\tx\nUmask:\t0022\nState:\tS\nUid:\t" + uids + "\nGid:\t0\t0\t0\t0\n");
    };
    // Processes 10 and 11 run the same file from different folders and differ in their owner.
    process("10", "/opt/a/resources/RirerozoRezoduvAduriva\0"s, "1000\t1000\t1000\t1000");
    process("11", "/home/b/RirerozoRezoduvAduriva\0"s, "1001\t1001\t1001\t1001");
    process("12", "/opt/a/other\0"s, "1000\t1000\t1000\t1000");
    // An empty command line gives no file name, so 13 is in no result below.
    process("13", ""s, "1000\t1000\t1000\t1000");                      // ended, not yet reaped
    // The file matches even without a folder and with more arguments after it, and ownership here
    // follows the first Uid field.
    process("14", "RirerozoRezoduvAduriva\0--x\0"s, "1000\t0\t0\t0");  // real user 1000
    // Because no owner can be read, 15 is found only when no user is given.
    proc.write("15/cmdline", "/opt/a/RirerozoRezoduvAduriva\0"s);      // no status: nobody's
    // Although its command line names the file, "self" is not among any expected results.
    proc.write("self/cmdline", "/opt/a/RirerozoRezoduvAduriva\0"s);

    const ProcProcessTable table(proc.path());
    const std::string name = "RirerozoRezoduvAduriva";
    // For user 1000 this gives 10 and 14: 12 runs another file, 13 has no command line, 11 is
    // owned by 1001 and 15 has no owner.
    EXPECT_THAT(sorted(table.running_file(name, 1000u)), ElementsAre(10, 14));
    EXPECT_THAT(sorted(table.running_file(name, 1001u)), ElementsAre(11));
    // With no user the owner filter is dropped, so 15 is found as well.
    EXPECT_THAT(sorted(table.running_file(name, std::nullopt)), ElementsAre(10, 11, 14, 15));
    // "other" is run only by 12, which belongs to user 1000, so user 1001 gets nothing.
    EXPECT_THAT(table.running_file("other", 1001u), IsEmpty());
}

// Ending by file name, on real processes of a file name only this test uses
// (the companion's own name would also end the companions of other runs).
TEST(ProcProcessTable, EndsEveryProcessOfTheFileAlsoOnesNobodyRecorded) {
    const std::string child = testing::test_child_path();
    ASSERT_FALSE(child.empty()) << "the test child program was not built";
    FixtureTree folder("by-name");
    // The process id in the name keeps runs of this test that happen at the same time from ending
    // each other's copies.
    const std::string name = "veltra-stand-in-" + std::to_string(::getpid());
    const fs::path program = folder / name;
    // The copy gives the started processes a file of that unique name, so only they match it
    // below.
    fs::copy_file(child, program);
    ProcessRunner& runner = system_process_runner();
    const testing::ExitReports reports;
    std::vector<pid_t> started;
    for (int i = 0; i < 2; ++i) {
        const auto pid =
            runner.start_detached(program.string(), {"sleep", "600000"}, reports.handler());
        ASSERT_TRUE(pid) << pid.error();
        started.push_back(static_cast<pid_t>(*pid));
    }
    ProcProcessTable table;
    // Polls every 10 ms, for up to 10 s, until both copies are listed, so the ending below does
    // not run before the table can see them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (table.running_file(name, ::getuid()).size() < 2 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // The returned ids are sorted, as `started` is on the next line, so the two lists can be
    // compared in order.
    std::vector<ProcessId> ended = sorted(table.end_running_file(name, ::getuid()));
    std::sort(started.begin(), started.end());
    EXPECT_THAT(ended, ElementsAre(started[0], started[1]));
    EXPECT_THAT(table.running_file(name, std::nullopt), IsEmpty());
    // Killed by their name, not through the runner that started them.
    std::vector<DetachedExit> reported = reports.wait_for(2);
    // The two ends can be reported in any order, so they are sorted by pid before the comparison.
    std::ranges::sort(reported, {}, &DetachedExit::pid);
    EXPECT_THAT(reported, ElementsAre(DetachedExit{started[0], SIGKILL, true, false},
                                      DetachedExit{started[1], SIGKILL, true, false}));
    // A second call finds nothing left of the file and returns an empty list.
    EXPECT_THAT(table.end_running_file(name, ::getuid()), IsEmpty());
}

TEST(ProcProcessTable, TheSystemsTableListsThisProcess) {
    const ProcessTable* table = system_process_table();
    ASSERT_NE(table, nullptr);
    // Reads the file name of the running test program, under which the system table must list this
    // process.
    const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
    EXPECT_THAT(table->running_file(self, ::getuid()), ::testing::Contains(::getpid()));
}

}  // namespace
}  // namespace veltra::platform
