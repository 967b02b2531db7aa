#pragma once
// Child processes: started without a window, their output captured or
// discarded, waited for with a time-out.

#include <chrono>
#include <cstdint>
#include <expected>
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

class ProcessRunner {
  public:
    virtual ~ProcessRunner() = default;

    // Runs `program` (looked up on the search path when it has no folder) with
    // `arguments` exactly as given, and waits for it.
    virtual RunResult run(const std::string& program, const std::vector<std::string>& arguments,
                          const RunOptions& options = {}) = 0;

    // Starts a long-lived child without a window and without waiting for it;
    // its standard streams lead nowhere.
    virtual std::expected<ProcessId, std::string> start_detached(
        const std::string& program, const std::vector<std::string>& arguments) = 0;

    // Ends a child started by `start_detached` at once (no chance to clean up).
    virtual std::expected<void, std::string> terminate(ProcessId pid) = 0;
};

// The adapter of the platform the program was built for; safe to use from
// several threads at once.
ProcessRunner& system_process_runner();

// Rejects what no operating system can pass to a child: an empty program name
// and a NUL character in the program name or an argument.
std::expected<void, std::string> check_command(std::string_view program,
                                               const std::vector<std::string>& arguments);

// The text "<program> did not finish within <ms> ms and was ended".
std::string timed_out_text(std::string_view program, std::chrono::milliseconds timeout);

// UTF-8 with every ill-formed sequence replaced by U+FFFD (one per maximal
// ill-formed subpart, the usual practice of Unicode decoders).
std::string decode_utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace veltra::platform
