#include "shell/companion.hpp"

#include <mutex>
#include <system_error>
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
bool companion_running_in_proc(const std::filesystem::path& proc) {
    std::error_code error;
    // Increments that report errors instead of throwing: /proc changes as it is read.
    for (std::filesystem::directory_iterator it(proc, error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        auto command_line = read_whole_file(entry.path() / "cmdline");
        // A process that has ended but is not yet reaped has an empty command line.
        if (command_line &&
            std::filesystem::path(std::string(program_of(*command_line))).filename().string() ==
                companion_file_name) {
            return true;
        }
    }
    return false;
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
#endif
}

}  // namespace veltra::shell
