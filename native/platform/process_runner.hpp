#pragma once
// Child processes: started without a window, their output captured or
// discarded, waited for with a time-out; or started without waiting, and
// then reaped by the runner, which tells how they ended.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::platform {

enum class OutputMode { Capture, Discard };

struct RunOptions {
    OutputMode output = OutputMode::Capture;
    // After this long the child is ended and the run fails.
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
};

struct ProcessResult {
    // The child's exit code. On Linux a child ended by a signal reports
    // 128 + the signal number, as shells do.
    int exit_code = 0;
    std::string stdout_bytes;  // raw bytes, empty when discarded
    std::string stderr_bytes;

    std::string stdout_text() const;  // UTF-8, invalid bytes replaced
    std::string stderr_text() const;
};

using ProcessId = std::int64_t;

// Every failure is a text: the operating system's error text when the child
// cannot be started, or a sentence saying that it did not end in time.
using RunResult = std::expected<ProcessResult, std::string>;

// How a child started by `start_detached` ended.
struct DetachedExit {
    ProcessId pid = 0;
    // The code it exited with or, when `by_signal`, the number of the signal
    // that ended it (Linux).
    int code = 0;
    bool by_signal = false;
    // Ended by `terminate`: its status is the one that `terminate` gave it
    // (SIGKILL on Linux, exit code 1 on Windows). A child that had ended, or
    // ended on its own meanwhile, keeps its own status and is not terminated.
    bool terminated = false;

    bool operator==(const DetachedExit&) const = default;
};

// Called once, on a thread of the runner, when a child started by
// `start_detached` has ended; not at all when someone else collected the
// child (a waitpid of any child), which took its status. It must not throw,
// and must not wait for a thread that is in `terminate`, which waits for the
// handler to return. It may call the runner, `terminate` included.
using ExitHandler = std::function<void(const DetachedExit&)>;

class ProcessRunner {
  public:
    virtual ~ProcessRunner() = default;

    // Runs `program` (looked up on the search path when it has no folder) with
    // `arguments` exactly as given, and waits for it.
    virtual RunResult run(const std::string& program, const std::vector<std::string>& arguments,
                          const RunOptions& options = {}) = 0;

    // Starts a long-lived child without a window and without waiting for it;
    // its standard streams lead nowhere. The runner collects the child when it
    // ends, so none is left behind as a zombie, and then calls `on_exit`.
    virtual std::expected<ProcessId, std::string> start_detached(
        const std::string& program, const std::vector<std::string>& arguments,
        ExitHandler on_exit = {}) = 0;

    // Ends a child started by `start_detached` at once (no chance to clean up)
    // and returns when it has been collected and its `on_exit` has returned,
    // or fails after 5 s. A child that had ended on its own, or ends so
    // meanwhile, is no failure: `on_exit` tells its own status. Refuses an id
    // that is no child of this runner or whose end has been told (or is being
    // told: then once its `on_exit` has returned), so an id
    // that another process took over after the child ended is never
    // signalled. Called from inside an `on_exit`, it waits only until the
    // child has been collected, so handlers that end each other's children
    // cannot wait for each other: that child's `on_exit` may run later.
    virtual std::expected<void, std::string> terminate(ProcessId pid) = 0;
};

// The adapter of the platform the program was built for; safe to use from
// several threads at once.
ProcessRunner& system_process_runner();

// Rejects what no operating system can pass to a child: an empty program name
// and a NUL character in the program name or an argument.
std::expected<void, std::string> check_command(std::string_view program,
                                               const std::vector<std::string>& arguments);

// "exit code 3" or "signal 9"; Windows' status codes above 0x7FFFFFFF (a
// crash's 0xC0000005) in hexadecimal.
std::string exit_text(const DetachedExit& exit);

// The text "<program> did not finish within <ms> ms and was ended".
std::string timed_out_text(std::string_view program, std::chrono::milliseconds timeout);

// UTF-8 with every ill-formed sequence replaced by U+FFFD (one per maximal
// ill-formed subpart, the usual practice of Unicode decoders).
std::string decode_utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace veltra::platform
