#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "platform/files.hpp"
#include "platform/linux/pidfd.hpp"
#include "platform/linux/proc_process_table.hpp"

namespace veltra::platform {

namespace {

// The first element of a NUL-separated command line.
std::string_view program_of(std::string_view command_line) {
    return command_line.substr(0, command_line.find('\0'));
}

// The real user of a process, from the "Uid:" line of its status file.
std::optional<unsigned> real_user_of(const std::filesystem::path& process) {
    auto status = read_whole_file(process / "status");
    if (!status) {
        return std::nullopt;
    }
    const std::size_t line = status->find("\nUid:");
    if (line == std::string::npos) {
        return std::nullopt;
    }
    const char* first = status->c_str() + line + 5;
    while (*first == ' ' || *first == '\t') {
        ++first;
    }
    unsigned uid = 0;
    const auto [end, error] = std::from_chars(first, status->c_str() + status->size(), uid);
    if (error != std::errc{} || end == first) {
        return std::nullopt;
    }
    return uid;
}

bool runs_file(const std::filesystem::path& process, std::string_view file_name) {
    auto command_line = read_whole_file(process / "cmdline");
    // A process that has ended but is not yet reaped has an empty command line.
    return command_line &&
           std::filesystem::path(std::string(program_of(*command_line))).filename().string() ==
               file_name;
}

bool runs_file_of(const std::filesystem::path& process, std::string_view file_name,
                  std::optional<unsigned> uid) {
    return runs_file(process, file_name) && (!uid || real_user_of(process) == uid);
}

// The process is held by a pidfd before it is checked again, so the signal
// reaches the process that was checked: one that ended after the scan may have
// been collected and its id taken over by another program.
bool end_if_running_file(const std::filesystem::path& proc, ProcessId pid,
                         std::string_view file_name, unsigned uid) {
    const FileDescriptor pidfd = open_pidfd(static_cast<pid_t>(pid));
    return pidfd.is_open() && runs_file_of(proc / std::to_string(pid), file_name, uid) &&
           send_signal(pidfd, SIGKILL);
}

}  // namespace

ProcProcessTable::ProcProcessTable(std::filesystem::path proc) : proc_(std::move(proc)) {}

std::vector<ProcessId> ProcProcessTable::running_file(std::string_view file_name,
                                                      std::optional<unsigned> uid) const {
    std::vector<ProcessId> found;
    std::error_code error;
    // Increments that report errors instead of throwing: /proc changes as it is read.
    for (std::filesystem::directory_iterator it(proc_, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        if (runs_file_of(it->path(), file_name, uid)) {
            found.push_back(std::stoll(name));
        }
    }
    return found;
}

std::vector<ProcessId> ProcProcessTable::end_running_file(std::string_view file_name,
                                                          unsigned uid) {
    constexpr auto kGoneWithin = std::chrono::seconds(2);
    std::vector<ProcessId> ids;
    for (const ProcessId pid : running_file(file_name, uid)) {
        if (end_if_running_file(proc_, pid, file_name, uid)) {
            ids.push_back(pid);
        }
    }
    // Gone once its parent has reaped it; until then it shows no command line.
    const auto deadline = std::chrono::steady_clock::now() + kGoneWithin;
    while (!running_file(file_name, uid).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ids;
}

unsigned ProcProcessTable::current_user() const {
    return ::getuid();
}

ProcessTable* system_process_table() {
    static ProcProcessTable table;
    return &table;
}

}  // namespace veltra::platform
