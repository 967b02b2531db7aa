// Children through posix_spawn, their output drained through poll, and on a
// time-out the whole process group of the child ended with SIGKILL. Children
// started without waiting are collected by the reaper.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/linux/child_reaper.hpp"
#include "platform/linux/file_descriptor.hpp"
#include "platform/process_runner.hpp"

// The environment of this process is handed unchanged to every child.
extern char** environ;

namespace veltra::platform {

namespace {

using Clock = std::chrono::steady_clock;

std::string os_error_text(int error) {
    return std::system_category().message(error);
}

// Both ends own their descriptors, so an early return closes whatever was opened.
struct Pipe {
    FileDescriptor read_end;
    FileDescriptor write_end;
};

std::expected<Pipe, std::string> make_pipe() {
    std::array<int, 2> fds{};
    // Close-on-exec keeps these ends out of children that other threads start.
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        return std::unexpected(os_error_text(errno));
    }
    return Pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

// Queued actions run in the child in the order they were added, after the spawn and before the
// program starts.
class SpawnFileActions {
  public:
    SpawnFileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

    // Opens /dev/null in the child on descriptor `target` with `flags`.
    void null_device(int target, int flags) {
        ::posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", flags, 0);
    }
    void duplicate(int fd, int target) {
        ::posix_spawn_file_actions_adddup2(&actions_, fd, target);
    }
    // Only the standard streams reach the child: what other threads opened
    // without close-on-exec (the web engine's sockets, pipes and shared-memory
    // files) would otherwise stay open in it for as long as it runs.
    int close_all_but_standard_streams() {
        // Returns 0 on success or an error number; this is a glibc extension.
        return ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    }

  private:
    posix_spawn_file_actions_t actions_{};
};

// Group 0 in the attributes makes the child's pid its process-group id, which kill_and_reap relies
// on when it signals -pid.
class SpawnAttributes {
  public:
    // The child gets its own process group (so a time-out can end the children
    // it started too), an empty signal mask and default signal handling.
    SpawnAttributes() {
        ::posix_spawnattr_init(&attributes_);
        // An empty mask leaves no signal blocked in the child, whatever the spawning thread
        // blocked.
        sigset_t none;
        sigemptyset(&none);
        // Every signal reset to its default undoes handlers and ignored dispositions inherited
        // from this process.
        sigset_t all;
        sigfillset(&all);
        ::posix_spawnattr_setsigmask(&attributes_, &none);
        ::posix_spawnattr_setsigdefault(&attributes_, &all);
        ::posix_spawnattr_setpgroup(&attributes_, 0);
        ::posix_spawnattr_setflags(
            &attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attributes_; }

  private:
    posix_spawnattr_t attributes_{};
};

// argv[0] is the program text. The pointers stay valid only while `program` and `arguments` live
// unchanged, and the trailing null ends the list that exec reads.
std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// Queues closefrom after the caller's open and dup2 actions, so it runs after them in the child:
// descriptors 0 to 2 stay, and everything from 3 up, pipe originals included, closes.
std::expected<pid_t, std::string> spawn(const std::string& program,
                                        const std::vector<std::string>& arguments,
                                        SpawnFileActions& actions) {
    if (auto checked = check_command(program, arguments); !checked) {
        return std::unexpected(checked.error());
    }
    if (const int error = actions.close_all_but_standard_streams(); error != 0) {
        return std::unexpected(os_error_text(error));
    }
    SpawnAttributes attributes;
    std::vector<char*> argv = argv_of(program, arguments);
    pid_t pid = 0;
    // posix_spawnp searches PATH when the program has no slash, and returns its error number
    // instead of setting errno.
    const int error = ::posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(),
                                     argv.data(), environ);
    if (error != 0) {
        return std::unexpected(os_error_text(error));
    }
    return pid;
}

// Follows the shell convention: a child ended by SIGKILL (9) gives 128 + 9 = 137. A stopped or
// other status gives -1.
int exit_code_of(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

// Empty while the child still runs, which WNOHANG reports as 0.
std::optional<int> reap_if_ended(pid_t pid) {
    int status = 0;
    pid_t reaped = 0;
    do {
        reaped = ::waitpid(pid, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == pid) {
        return exit_code_of(status);
    }
    if (reaped < 0) {
        return -1;  // not our child any more: nothing left to wait for
    }
    return std::nullopt;
}

// Kills the child's group and then the child itself, in case it left that group. A blocking wait
// follows so that no zombie remains. The group signal also reaches grandchildren that stayed in
// the group.
void kill_and_reap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Caps the wait at 1000 ms to keep it within int for long time-outs: 2500 ms left gives 1000, and
// a past deadline gives 0.
int milliseconds_until(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
        return 0;
    }
    return static_cast<int>(std::min<long long>(left, 1000));
}

// `sink` points into the ProcessResult being filled, which must outlive the stream.
struct Stream {
    FileDescriptor fd;
    std::string* sink;
};

// Reads what is ready; closes the stream at end of file or on an error.
void drain_ready(Stream& stream) {
    std::array<char, 65536> buffer{};
    // One read per ready event; poll reported data, hang-up or error, so this read returns without
    // waiting.
    const ssize_t count = ::read(stream.fd.get(), buffer.data(), buffer.size());
    if (count > 0) {
        stream.sink->append(buffer.data(), static_cast<std::size_t>(count));
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        stream.fd.reset();
    }
}

// Drains both streams until both end or the deadline passes; true when both ended.
bool drain_until(std::array<Stream, 2>& streams, Clock::time_point deadline) {
    // Ends only when both streams have been closed by drain_ready.
    while (streams[0].fd.is_open() || streams[1].fd.is_open()) {
        std::array<pollfd, 2> polled{};
        for (std::size_t index = 0; index < streams.size(); ++index) {
            polled[index] = {streams[index].fd.get(), POLLIN, 0};  // -1 is skipped by poll
        }
        const int wait = milliseconds_until(deadline);
        // Truncation to whole milliseconds can give 0 before the deadline: with 0.4 ms left, poll
        // runs once without waiting instead of returning.
        if (wait == 0 && Clock::now() >= deadline) {
            return false;
        }
        const int ready = ::poll(polled.data(), polled.size(), wait);
        // EINTR loops again with revents still zero. Any other poll failure is reported as a
        // time-out, and the caller then kills the child.
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        for (std::size_t index = 0; index < streams.size(); ++index) {
            // Hang-up and error are read as well, so the read sees end of file or the error and
            // closes the stream.
            if (streams[index].fd.is_open() &&
                (polled[index].revents & (POLLIN | POLLHUP | POLLERR))) {
                drain_ready(streams[index]);
            }
        }
    }
    return true;
}

// A child may close its streams and still run; wait for its end up to the deadline.
std::optional<int> wait_until(pid_t pid, Clock::time_point deadline) {
    // Checks back off at 1, 2, 4, 8 and 16 ms, then every 20 ms until the deadline.
    auto pause = std::chrono::milliseconds(1);
    while (true) {
        if (auto code = reap_if_ended(pid)) {
            return code;
        }
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

class LinuxProcessRunner final : public ProcessRunner {
  public:
    // One deadline, fixed before spawning, bounds draining and waiting together; the time-out text
    // still names the original timeout.
    RunResult run(const std::string& program, const std::vector<std::string>& arguments,
                  const RunOptions& options) override {
        const auto deadline = Clock::now() + options.timeout;
        if (options.output == OutputMode::Discard) {
            SpawnFileActions actions;
            actions.null_device(0, O_RDONLY);
            actions.null_device(1, O_WRONLY);
            actions.null_device(2, O_WRONLY);
            auto pid = spawn(program, arguments, actions);
            if (!pid) {
                return std::unexpected(pid.error());
            }
            return finish(program, *pid, deadline, options.timeout, ProcessResult{});
        }
        return run_captured(program, arguments, deadline, options.timeout);
    }

    // No one reads the streams, so all three go to /dev/null. The reaper collects the child and
    // calls on_exit from its own thread.
    std::expected<ProcessId, std::string> start_detached(const std::string& program,
                                                         const std::vector<std::string>& arguments,
                                                         ExitHandler on_exit) override {
        SpawnFileActions actions;
        actions.null_device(0, O_RDONLY);
        actions.null_device(1, O_WRONLY);
        actions.null_device(2, O_WRONLY);
        auto pid = spawn(program, arguments, actions);
        if (!pid) {
            return std::unexpected(pid.error());
        }
        if (auto watched = reaper_.watch(*pid, std::move(on_exit)); !watched) {
            kill_and_reap(*pid);  // a child nobody would collect
            return std::unexpected("cannot watch the child: " + watched.error());
        }
        return static_cast<ProcessId>(*pid);
    }

    std::expected<void, std::string> terminate(ProcessId pid) override {
        return reaper_.terminate(pid);
    }

  private:
    // Stdin is /dev/null, and stdout and stderr each go into their own pipe.
    static RunResult run_captured(const std::string& program,
                                  const std::vector<std::string>& arguments,
                                  Clock::time_point deadline, std::chrono::milliseconds timeout) {
        auto out = make_pipe();
        auto err = make_pipe();
        if (!out || !err) {
            return std::unexpected(!out ? out.error() : err.error());
        }
        SpawnFileActions actions;
        actions.null_device(0, O_RDONLY);
        // dup2 in the child places the write ends on 1 and 2, and the closefrom queued by spawn
        // closes their originals there.
        actions.duplicate(out->write_end.get(), 1);
        actions.duplicate(err->write_end.get(), 2);
        auto pid = spawn(program, arguments, actions);
        if (!pid) {
            return std::unexpected(pid.error());
        }
        // The parent must drop its write ends, or the read ends never reach end of file while this
        // process holds them.
        out->write_end.reset();
        err->write_end.reset();

        ProcessResult result;
        std::array<Stream, 2> streams{Stream{std::move(out->read_end), &result.stdout_bytes},
                                      Stream{std::move(err->read_end), &result.stderr_bytes}};
        // Output is read to the end before waiting, so a child blocked on a full pipe cannot stall
        // the wait.
        if (!drain_until(streams, deadline)) {
            kill_and_reap(*pid);
            return std::unexpected(timed_out_text(program, timeout));
        }
        return finish(program, *pid, deadline, timeout, std::move(result));
    }

    // A child still running at the deadline is killed and collected before the time-out error
    // returns.
    static RunResult finish(const std::string& program, pid_t pid, Clock::time_point deadline,
                            std::chrono::milliseconds timeout, ProcessResult result) {
        const std::optional<int> code = wait_until(pid, deadline);
        if (!code) {
            kill_and_reap(pid);
            return std::unexpected(timed_out_text(program, timeout));
        }
        result.exit_code = *code;
        return result;
    }

    // Its destructor stops and joins the reaper thread when the runner is destroyed.
    ChildReaper reaper_;
};

}  // namespace

// One runner for the whole program, so a single reaper watches every detached child.
ProcessRunner& system_process_runner() {
    static LinuxProcessRunner runner;
    return runner;
}

}  // namespace veltra::platform
