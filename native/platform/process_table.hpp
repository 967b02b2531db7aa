#pragma once
// The processes of this system by the file they run, for finding and ending
// a helper program that the application starts (the companion service).
// Linux keeps a table that programs read (/proc). Windows keeps none that a
// program reads as files: there the system's own tools find and end programs
// by image name (`tasklist`, `taskkill`) through a ProcessRunner instead.

#include <optional>
#include <string_view>
#include <vector>

#include "platform/process_runner.hpp"

namespace veltra::platform {

class ProcessTable {
  public:
    virtual ~ProcessTable() = default;

    // The processes whose program, by its command line, is a file named
    // `file_name`; with `uid`, only those whose real user is `uid`. Ended
    // processes not yet reaped do not count.
    virtual std::vector<ProcessId> running_file(std::string_view file_name,
                                                std::optional<unsigned> uid) const = 0;

    // Ends (at once, no chance to clean up) every process of the user `uid`
    // that runs a file named `file_name`, as `taskkill /F /IM` does by image
    // name, and waits a moment for them to be gone. Answers the ids it ended.
    virtual std::vector<ProcessId> end_running_file(std::string_view file_name, unsigned uid) = 0;

    // The real user of the running program.
    virtual unsigned current_user() const = 0;
};

// The table of the system the program was built for; none on Windows.
ProcessTable* system_process_table();

}  // namespace veltra::platform
