// The companion: its start, the running check (tasklist on Windows, /proc
// elsewhere), and its end at exit by image name (Windows) or by the recorded
// process ids (elsewhere).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/companion.hpp"
#include "shell/file_system.hpp"
#include "testing/exit_reports.hpp"
#include "testing/fake_app.hpp"
#include "testing/fixture_tree.hpp"
#include "testing/recording_logger.hpp"
#include "testing/scripted_runner.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/linux/file_descriptor.hpp"
#include "platform/linux/proc_process_table.hpp"
#include "testing/proc_children.hpp"
#endif

namespace veltra::shell {
namespace {

namespace fs = std::filesystem;
using platform::testing::exited;
using platform::testing::FakeApp;
using platform::testing::FixtureTree;
using platform::testing::fresh_recording_logger;
using platform::testing::LoggedRecord;
using platform::testing::ScriptedRunner;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The record the companion code logs for a failure: error level, the logger name
// "qorv_client_lib", and the message.
LoggedRecord lib_error(std::string message) {
    return {log::Level::Error, "qorv_client_lib", std::move(message)};
}

class StartPythonScript : public ::testing::Test {
  protected:
    // The file content is arbitrary: only its presence at the expected path matters, since the
    // scripted runner answers the start itself.
    StartPythonScript() { resources_.write(fs::path("resources") / companion_file_name, "binary"); }
    // Started companions are kept in process-wide state; ending them with a throwaway runner
    // empties that record, so the next test starts with none.
    ~StartPythonScript() override {
        ScriptedRunner forget;
        kill_started_companions(forget);  // leaves no record for other tests
    }

    // The path the start must use: the resource folder, then "resources", then the companion file
    // name.
    std::string companion() const {
        return shell::path_text(resources_ / "resources" / std::string(companion_file_name));
    }

    // The folder name contains a space, so the path must reach the runner as one unsplit argv
    // element.
    FixtureTree resources_{"res dir"};
    ScriptedRunner runner_;
};

// A successful start makes no waiting run and logs nothing. It records the returned id 777, which
// the exit's kill then terminates.
TEST_F(StartPythonScript, StartsTheCompanionDetachedWithoutArgumentsAndRecordsIt) {
    auto& logger = fresh_recording_logger();
    runner_.detached_answer(platform::ProcessId{777});
    EXPECT_EQ(start_python_script(FakeApp(resources_.path()), runner_).value(), "脚本已成功启动");
    ASSERT_EQ(runner_.detached().size(), 1u);
    EXPECT_THAT(runner_.detached()[0].argv(), ElementsAre(companion()));
    EXPECT_THAT(runner_.runs(), IsEmpty());  // nothing waited for, no check for a running copy
    EXPECT_THAT(logger.records(), IsEmpty());

    ScriptedRunner exit_runner;
    kill_started_companions(exit_runner);
    EXPECT_THAT(exit_runner.terminated(), ElementsAre(777));
}

// A missing companion file is reported with its full path and logged once as an error, and nothing
// is started.
TEST_F(StartPythonScript, AMissingFileIsLoggedAndReturned) {
    auto& logger = fresh_recording_logger();
    FixtureTree empty("no companion");
    const std::string expected =
        "找不到可执行文件: " +
        shell::path_text(empty / "resources" / std::string(companion_file_name));
    EXPECT_EQ(start_python_script(FakeApp(empty.path()), runner_).error(), expected);
    EXPECT_THAT(runner_.detached(), IsEmpty());
    EXPECT_THAT(logger.records(), ElementsAre(lib_error(expected)));
}

// A failed start returns the runner's error with the path appended and logs it. No id is recorded,
// so the later kill terminates nothing.
TEST_F(StartPythonScript, AFailedStartIsLoggedAndReturnedWithThePath) {
    auto& logger = fresh_recording_logger();
    runner_.detached_answer(std::unexpected(std::string("Permission denied")));
    const std::string expected = "无法启动脚本: Permission denied (路径: " + companion() + ")";
    EXPECT_EQ(start_python_script(FakeApp(resources_.path()), runner_).error(), expected);
    EXPECT_THAT(logger.records(), ElementsAre(lib_error(expected)));
    ScriptedRunner exit_runner;
    kill_started_companions(exit_runner);
    EXPECT_THAT(exit_runner.terminated(), IsEmpty());
}

// By the expected logs, the third field picks signal over exit code, and a large code is shown in
// hex. The fourth field, when set, silences the report, as for an end caused by the exit itself.
TEST_F(StartPythonScript, AnEndBeforeTheExitIsLoggedOnceAndTheExitsOwnIsNot) {
    struct Case {
        platform::DetachedExit exit;
        std::vector<LoggedRecord> logged;
    };
    for (const Case& c : {
             Case{{777, 1, false, false}, {lib_error("脚本已退出: exit code 1")}},
             Case{{777, 9, true, false}, {lib_error("脚本已退出: signal 9")}},
             Case{{777, static_cast<int>(0xC0000005u), false, false},
                  {lib_error("脚本已退出: exit code 0xC0000005")}},
             Case{{777, 9, true, true}, {}},
             Case{{777, 1, false, true}, {}},
         }) {
        // Each case gets a fresh runner, so end_detached(0, ...) addresses this case's only
        // detached start.
        ScriptedRunner runner;
        runner.detached_answer(platform::ProcessId{777});
        ASSERT_TRUE(start_python_script(FakeApp(resources_.path()), runner));
        // The logger is reset after the start, so only the record of the end is compared.
        auto& logger = fresh_recording_logger();
        ASSERT_TRUE(runner.end_detached(0, c.exit));
        EXPECT_THAT(logger.records(), ElementsAreArray(c.logged))
            << ::testing::PrintToString(c.exit);
    }
}

// Without a resolved resource folder, the current directory is the base of the companion path.
TEST(CompanionPath, TheCurrentFolderStandsInForAnUnresolvedResourceFolder) {
    EXPECT_EQ(companion_path(FakeApp(fs::path("/opt/app"))),
              fs::path("/opt/app") / "resources" / std::string(companion_file_name));
    EXPECT_EQ(companion_path(FakeApp(std::nullopt)),
              fs::current_path() / "resources" / std::string(companion_file_name));
#ifdef _WIN32
    // Only the Windows file name carries the .exe suffix.
    EXPECT_EQ(companion_file_name, "RirerozoRezoduvAduriva.exe");
#else
    EXPECT_EQ(companion_file_name, "RirerozoRezoduvAduriva");
#endif
}

// The tasklist output must contain the exact image name. A lowercase match does not count as
// running, nor does a nonzero exit even with the name in its output, nor a tasklist that cannot
// start.
TEST(CompanionListedByTasklist, RunsTasklistFilteredOnTheImageName) {
    struct Case {
        platform::RunResult answer;
        bool running;
    };
    for (const Case& c : {
             Case{exited(0,
                         "\r\nImage Name                     PID Session Name\r\n"
                         "RirerozoRezoduvAduriva.exe    4242 Console\r\n"),
                  true},
             Case{exited(0, "INFO: No tasks are running which match the specified criteria.\r\n"),
                  false},
             Case{exited(0, "rirerozorezoduvaduriva.exe    4242 Console\r\n"), false},
             Case{exited(1, "RirerozoRezoduvAduriva.exe"), false},
             Case{std::unexpected(std::string("no tasklist")), false},
         }) {
        ScriptedRunner runner;
        runner.then(c.answer);
        EXPECT_EQ(companion_listed_by_tasklist(runner), c.running);
        ASSERT_EQ(runner.runs().size(), 1u);
        EXPECT_THAT(runner.runs()[0].argv(),
                    ElementsAre("tasklist", "/FI", "IMAGENAME eq RirerozoRezoduvAduriva.exe"));
        EXPECT_EQ(runner.runs()[0].options.output, platform::OutputMode::Capture);
    }
}

// The outcome of the kill is never checked: a nonzero taskkill exit is accepted and its output is
// discarded.
TEST(KillCompanionByImageName, RunsTaskkillThroughCmdWithOutputDiscarded) {
    ScriptedRunner runner;
    runner.then(platform::testing::exited(128, "", "ERROR: process not found"));
    kill_companion_by_image_name(runner);
    ASSERT_EQ(runner.runs().size(), 1u);
    const auto run = runner.runs().front();
    EXPECT_THAT(run.argv(),
                ElementsAre("cmd", "/c", "taskkill", "/F", "/IM", "RirerozoRezoduvAduriva.exe"));
    EXPECT_EQ(run.options.output, platform::OutputMode::Discard);
}

// A cmd that cannot start is tolerated; the one attempt is still made.
TEST(KillCompanionByImageName, IgnoresThatCmdCannotStart) {
    ScriptedRunner runner;
    runner.then(std::unexpected(std::string("cannot start")));
    kill_companion_by_image_name(runner);
    EXPECT_EQ(runner.runs().size(), 1u);
}

// With nothing recorded, nothing is terminated. After two ids are recorded, the first kill ends
// both in order. The second kill finds the record emptied, so each id is terminated once, through
// the runner and not by a tool run.
TEST(KillStartedCompanions, EndsEveryRecordedProcessOnce) {
    ScriptedRunner runner;
    kill_started_companions(runner);
    EXPECT_THAT(runner.terminated(), IsEmpty());

    remember_started_companion(101);
    remember_started_companion(202);
    kill_started_companions(runner);
    kill_started_companions(runner);
    EXPECT_THAT(runner.terminated(), ElementsAre(101, 202));
    EXPECT_THAT(runner.runs(), IsEmpty());
}

// The recorded ids are terminated first; on Windows one tool run follows, while elsewhere the
// recorded ids are all that kill uses.
TEST(KillCompanion, EndsTheRecordedOnesThenTakesThePlatformsWay) {
    ScriptedRunner runner;
    remember_started_companion(303);
    kill_companion(runner);
    EXPECT_THAT(runner.terminated(), ElementsAre(303));
#ifdef _WIN32
    EXPECT_EQ(runner.runs().size(), 1u);
#else
    EXPECT_THAT(runner.runs(), IsEmpty());
#endif
}

// The system's runner, noting the ids of the children it starts.
struct NotingRunner final : platform::ProcessRunner {
    // The process-wide system runner; every call is forwarded to it unchanged.
    platform::ProcessRunner& system = platform::system_process_runner();
    // Ids of successful detached starts, so tests can inspect the real child under /proc.
    std::vector<platform::ProcessId> started;

    platform::RunResult run(const std::string& program, const std::vector<std::string>& arguments,
                            const platform::RunOptions& options) override {
        return system.run(program, arguments, options);
    }
    std::expected<platform::ProcessId, std::string> start_detached(
        const std::string& program, const std::vector<std::string>& arguments,
        platform::ExitHandler on_exit) override {
        // Only a successful start adds an id; the exit handler is passed through as given.
        auto pid = system.start_detached(program, arguments, std::move(on_exit));
        if (pid) {
            started.push_back(*pid);
        }
        return pid;
    }
    std::expected<void, std::string> terminate(platform::ProcessId pid) override {
        return system.terminate(pid);
    }
};

// A resource folder whose companion is `program`: by default the stand-in
// that waits to be ended.
struct CompanionResources {
    FixtureTree resources{"companion"};
    // Built from resources, so it must stay declared after it.
    fs::path companion = resources / "resources" / std::string(companion_file_name);

    // copy_file throws if the destination already exists, so each instance places exactly one copy
    // of the program.
    explicit CompanionResources(const fs::path& program = VELTRA_COMPANION_STAND_IN) {
        fs::create_directories(companion.parent_path());
        fs::copy_file(program, companion);
    }
};

#ifndef _WIN32
// The fake /proc holds NUL-separated command lines. Only a first element naming exactly the
// companion file counts, bare or inside a folder, with or without further arguments. The fake's
// self entry names the companion too yet is not counted, so this process is excluded. A missing
// proc root means not running.
TEST(CompanionRunningInProc, LooksForAProcessRunningTheCompanionsFile) {
    struct Case {
        std::string command_line;
        bool running;
    };
    using namespace std::string_literals;
    for (const Case& c : {
             Case{"/opt/app/resources/RirerozoRezoduvAduriva\0"s, true},
             Case{"RirerozoRezoduvAduriva\0--port\0007117\0"s, true},
             Case{""s, false},  // ended, not yet reaped
             Case{"/bin/sh\0/opt/RirerozoRezoduvAduriva\0"s, false},
             Case{"/opt/RirerozoRezoduvAduriva.exe\0"s, false},
             Case{"/opt/RirerozoRezoduvAduriva-old\0"s, false},
         }) {
        FixtureTree proc("proc");
        proc.write("1/cmdline", "/sbin/init\0"s);
        proc.write("self/cmdline", "/opt/app/resources/RirerozoRezoduvAduriva\0"s);
        proc.write("4242/cmdline", c.command_line);
        EXPECT_EQ(companion_running_in(platform::ProcProcessTable(proc.path())), c.running)
            << c.command_line;
    }
    EXPECT_FALSE(companion_running_in(platform::ProcProcessTable("/no/such/proc")));
}

TEST(StartedCompanion, RunsUntilTheExitEndsIt) {
    const CompanionResources stand_in;
    const fs::path& companion = stand_in.companion;

    fresh_recording_logger();
    NotingRunner runner;
    EXPECT_EQ(start_python_script(FakeApp(stand_in.resources.path()), runner).value(),
              "脚本已成功启动");
    ASSERT_EQ(runner.started.size(), 1u);
    const auto pid = static_cast<pid_t>(runner.started[0]);
    // The child shows the companion's command line once it has executed it,
    // a moment after the start returned.
    bool running = false;
    // Up to 500 tries of 10 ms, about five seconds, before the expectation fails.
    for (int tries = 0; tries < 500 && !running; ++tries) {
        running = is_companion_running(runner);
        if (!running) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_TRUE(running);
    EXPECT_EQ(shell::read_whole_file(fs::path("/proc") / std::to_string(pid) / "cmdline").value(),
              companion.string() + std::string(1, '\0'));

    kill_companion(runner);
    // Another companion of this machine may still run; this one has ended.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// Descriptors of this process that a child would inherit, as the host holds
// the web engine's sockets, pipes and files without close-on-exec.
class InheritableDescriptors {
  public:
    // Opens a pipe, a socket pair and /dev/null without close-on-exec, then duplicates /dev/null
    // to descriptor 900 or above; F_DUPFD leaves close-on-exec unset, giving six descriptors in
    // all.
    InheritableDescriptors() {
        int pipe_ends[2] = {-1, -1};
        int socket_ends[2] = {-1, -1};
        if (::pipe(pipe_ends) == 0) {
            fds_.insert(fds_.end(), {pipe_ends[0], pipe_ends[1]});
        }
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, socket_ends) == 0) {
            fds_.insert(fds_.end(), {socket_ends[0], socket_ends[1]});
        }
        fds_.push_back(::open("/dev/null", O_RDONLY));
        // Far above the others, where a child's closing must reach as well.
        fds_.push_back(::fcntl(fds_.back(), F_DUPFD, 900));
    }
    // A failed open or dup is stored as -1 and skipped here.
    ~InheritableDescriptors() {
        for (const int fd : fds_) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    InheritableDescriptors(const InheritableDescriptors&) = delete;
    InheritableDescriptors& operator=(const InheritableDescriptors&) = delete;

    // True only when all six exist: a failed pipe or socket pair leaves fewer entries, and a
    // failed open or dup leaves a negative one.
    bool all_open() const {
        return fds_.size() == 6 && std::ranges::none_of(fds_, [](int fd) { return fd < 0; });
    }

  private:
    std::vector<int> fds_;
};

// The open descriptors of a process, as "<number> -> <what it refers to>", sorted.
std::vector<std::string> descriptors_of(const fs::path& process) {
    std::vector<std::string> descriptors;
    std::error_code listing;
    // An fd folder that cannot be listed, as for a process that has gone, ends the listing with
    // whatever was gathered.
    for (fs::directory_iterator it(process / "fd", listing), end; !listing && it != end;
         it.increment(listing)) {
        std::error_code reading;  // a descriptor closed meanwhile is left out
        const fs::path target = fs::read_symlink(it->path(), reading);
        if (!reading) {
            descriptors.push_back(it->path().filename().string() + " -> " + target.string());
        }
    }
    // Sorted as strings, so "10" would come before "2"; the expectation below only involves 0 to
    // 2.
    std::ranges::sort(descriptors);
    return descriptors;
}

// With six inheritable descriptors open in this process, the started child must end up with only
// 0, 1 and 2, each pointing at /dev/null.
TEST(StartedCompanion, HoldsOnlyItsStandardStreamsOnTheNullDevice) {
    const CompanionResources stand_in;
    const InheritableDescriptors host_descriptors;
    ASSERT_TRUE(host_descriptors.all_open());

    fresh_recording_logger();
    NotingRunner runner;
    ASSERT_TRUE(start_python_script(FakeApp(stand_in.resources.path()), runner));
    ASSERT_EQ(runner.started.size(), 1u);
    const fs::path process = fs::path("/proc") / std::to_string(runner.started[0]);
    // Listed once the child runs the companion, not while it is still a copy of this process.
    const std::string command_line = stand_in.companion.string() + std::string(1, '\0');
    for (int tries = 0; tries < 500 && read_whole_file(process / "cmdline") != command_line;
         ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(read_whole_file(process / "cmdline").value_or(""), command_line);

    // Right after the exec the dynamic loader still holds a library open.
    std::vector<std::string> descriptors = descriptors_of(process);
    // Waits up to 500 tries for the loader's extra descriptor to close, until at most three
    // remain.
    for (int tries = 0; tries < 500 && descriptors.size() > 3; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        descriptors = descriptors_of(process);
    }
    EXPECT_THAT(descriptors, ElementsAre("0 -> /dev/null", "1 -> /dev/null", "2 -> /dev/null"));

    kill_started_companions(runner);
}

// Holds a loopback port as another program would.
class HeldPort {
  public:
    // held_ is set only if the socket opened, bound to loopback at the given port and started
    // listening.
    explicit HeldPort(std::uint16_t port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        held_ = socket_.is_open() &&
                ::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address),
                       sizeof address) == 0 &&
                ::listen(socket_.get(), 1) == 0;
    }

    bool held() const { return held_; }

  private:
    platform::FileDescriptor socket_;
    bool held_ = false;
};

// With the port taken, the real companion is expected to exit with code 1. The test waits up to
// 2000 tries of 10 ms for the single logged end, then checks the child is no longer a child of
// this process, so no zombie is left. A later kill must neither end anything nor log again.
TEST(StartedCompanion, ThatCannotServeIsLoggedOnceAndLeavesNoZombie) {
    // The companion's port, in this test's own network.
    const HeldPort port(7117);
    ASSERT_TRUE(port.held());
    const CompanionResources real(VELTRA_COMPANION_PROGRAM);

    auto& logger = fresh_recording_logger();
    NotingRunner runner;
    ASSERT_EQ(start_python_script(FakeApp(real.resources.path()), runner).value(),
              "脚本已成功启动");
    ASSERT_EQ(runner.started.size(), 1u);
    for (int tries = 0; tries < 2000 && logger.records().empty(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::vector<LoggedRecord> ended{lib_error("脚本已退出: exit code 1")};
    EXPECT_EQ(logger.records(), ended);
    EXPECT_FALSE(
        platform::testing::is_child_of_this_process(static_cast<pid_t>(runner.started[0])));

    kill_companion(runner);  // the exit, later: nothing of it to end or log
    EXPECT_EQ(logger.records(), ended);
}

// Any detached process recorded as a companion is ended by kill; a sleep stands in here, and ESRCH
// shows it is gone and reaped.
TEST(KillCompanion, EndsTheCompanionThatWasStarted) {
    platform::ProcessRunner& runner = platform::system_process_runner();
    const auto pid = runner.start_detached("sleep", {"60"});
    ASSERT_TRUE(pid) << pid.error();
    remember_started_companion(*pid);
    kill_companion(runner);
    EXPECT_EQ(::kill(static_cast<pid_t>(*pid), 0), -1);
    EXPECT_EQ(errno, ESRCH);
}
#else
// The host's handles that a child could inherit: the writing end of a pipe
// whose reading end reports the pipe broken once no process holds one.
TEST(StartedCompanion, InheritsNoHandleOfTheHost) {
    const CompanionResources stand_in;
    // bInheritHandle is TRUE, so both pipe ends can be inherited by a child that takes inheritable
    // handles.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));

    fresh_recording_logger();
    NotingRunner runner;
    const auto started = start_python_script(FakeApp(stand_in.resources.path()), runner);
    ::CloseHandle(write_end);
    ASSERT_TRUE(started) << started.error();
    DWORD available = 0;
    // After this process has closed its writing end, a broken pipe means no other process, the
    // companion included, still holds it. The result and the last error are read before the kill,
    // because ending the child would close any handle it inherited.
    const BOOL still_open = ::PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr);
    const DWORD error = ::GetLastError();
    kill_started_companions(runner);
    ::CloseHandle(read_end);
    EXPECT_FALSE(still_open) << "the companion holds the pipe's writing end";
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_BROKEN_PIPE));
}
#endif

}  // namespace
}  // namespace veltra::shell
