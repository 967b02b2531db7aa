#include "shell/companion.hpp"

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

#include <charconv>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "logger/log.hpp"
#include "shell/file_system.hpp"

namespace veltra::shell {

namespace {

struct StartedCompanions {
    std::mutex mutex;
    std::vector<platform::ProcessId> ids;
};

StartedCompanions& started_companions() {
    static StartedCompanions started;
    return started;
}

std::vector<platform::ProcessId> take_started_companions() {
    StartedCompanions& started = started_companions();
    std::lock_guard lock(started.mutex);
    return std::exchange(started.ids, {});
}

bool file_is_there(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// The program as the runner takes it: UTF-8 for Windows, the path's own bytes elsewhere.
std::string program_text(const std::filesystem::path& path) {
#ifdef _WIN32
    return path_text(path);
#else
    return path.native();
#endif
}

#ifndef _WIN32
// The first element of a NUL-separated command line.
std::string_view program_of(std::string_view command_line) {
    return command_line.substr(0, command_line.find('\0'));
}
#endif

}  // namespace

std::filesystem::path companion_path(const platform::AppHandle& app) {
    std::filesystem::path base;
    if (auto resources = app.resource_dir()) {
        base = *resources;
    } else {
        std::error_code error;
        base = std::filesystem::current_path(error);
    }
    return base / "resources" / std::string(companion_file_name);
}

std::expected<std::string, std::string> start_python_script(const platform::AppHandle& app,
                                                            platform::ProcessRunner& runner) {
    const std::filesystem::path path = companion_path(app);
    const std::string text = path_text(path);
    if (!file_is_there(path)) {
        std::string missing = "找不到可执行文件: " + text;
        log::error(log::LIB_TARGET, "{}", missing);
        return std::unexpected(std::move(missing));
    }
    auto started = runner.start_detached(program_text(path), {});
    if (!started) {
        std::string failed = "无法启动脚本: " + started.error() + " (路径: " + text + ")";
        log::error(log::LIB_TARGET, "{}", failed);
        return std::unexpected(std::move(failed));
    }
    remember_started_companion(*started);
    return std::string("脚本已成功启动");
}

bool companion_listed_by_tasklist(platform::ProcessRunner& runner) {
    platform::RunResult result =
        runner.run("tasklist", {"/FI", "IMAGENAME eq " + std::string(companion_image_name)});
    // With no match tasklist still ends with 0 and prints a notice instead.
    return result && result->exit_code == 0 &&
           result->stdout_text().find(companion_image_name) != std::string::npos;
}

#ifndef _WIN32
namespace {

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

}  // namespace

std::vector<platform::ProcessId> processes_running_file(const std::filesystem::path& proc,
                                                        std::string_view file_name,
                                                        std::optional<unsigned> uid) {
    std::vector<platform::ProcessId> found;
    std::error_code error;
    // Increments that report errors instead of throwing: /proc changes as it is read.
    for (std::filesystem::directory_iterator it(proc, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        if (runs_file(it->path(), file_name) && (!uid || real_user_of(it->path()) == uid)) {
            found.push_back(std::stoll(name));
        }
    }
    return found;
}

bool companion_running_in_proc(const std::filesystem::path& proc) {
    return !processes_running_file(proc, companion_file_name, std::nullopt).empty();
}

std::vector<platform::ProcessId> end_processes_running_file(std::string_view file_name,
                                                            unsigned uid) {
    constexpr auto kGoneWithin = std::chrono::seconds(2);
    const std::vector<platform::ProcessId> ids = processes_running_file("/proc", file_name, uid);
    for (const platform::ProcessId pid : ids) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    // Gone once its parent has reaped it; until then it shows no command line.
    const auto deadline = std::chrono::steady_clock::now() + kGoneWithin;
    while (!processes_running_file("/proc", file_name, uid).empty() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ids;
}
#endif

bool is_companion_running(platform::ProcessRunner& runner) {
#ifdef _WIN32
    return companion_listed_by_tasklist(runner);
#else
    (void)runner;
    return companion_running_in_proc("/proc");
#endif
}

void remember_started_companion(platform::ProcessId pid) {
    StartedCompanions& started = started_companions();
    std::lock_guard lock(started.mutex);
    started.ids.push_back(pid);
}

void kill_companion_by_image_name(platform::ProcessRunner& runner) {
    platform::RunOptions options;
    options.output = platform::OutputMode::Discard;
    // Failing (for instance because the companion is not running) is expected.
    (void)runner.run("cmd", {"/c", "taskkill", "/F", "/IM", std::string(companion_image_name)},
                     options);
}

void kill_started_companions(platform::ProcessRunner& runner) {
    for (const platform::ProcessId pid : take_started_companions()) {
        (void)runner.terminate(pid);
    }
}

void kill_companion(platform::ProcessRunner& runner) {
#ifdef _WIN32
    kill_companion_by_image_name(runner);
#else
    kill_started_companions(runner);
    (void)end_processes_running_file(companion_file_name, ::getuid());
#endif
}

}  // namespace veltra::shell
