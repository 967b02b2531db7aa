/*
 * Starts, detects and ends the companion process. start_python_script launches the companion's
 * file from the resource folder and records its id in a mutex-guarded list shared across this
 * file. kill_companion first terminates the recorded ids through the runner. It then ends
 * remaining copies with taskkill by image name when no process table exists, or through the table
 * for the current user otherwise. Detection likewise uses the process table when there is one and
 * tasklist otherwise.
 */
#include "shell/companion.hpp"

#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "logger/log.hpp"
#include "platform/files.hpp"
#include "platform/process_table.hpp"

namespace veltra::shell {

namespace {

// Holds the ids of companions started by this process, shared between the starter and the exit.
// Every access to ids here takes the mutex.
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
    // Swaps the list for an empty one under the lock. Each recorded id is handed out once, and the
    // lock is not held while processes are ended.
    return std::exchange(started.ids, {});
}

bool file_is_there(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload makes a path that cannot be checked count as absent instead of
    // throwing.
    return std::filesystem::exists(path, error);
}

// The companion serves until the exit ends it; any other end (a taken port,
// a crash, a kill from outside) is an error.
void log_end_before_the_exit(const platform::DetachedExit& exit) {
    if (!exit.terminated) {
        log::error(log::LIB_TARGET, "脚本已退出: {}", platform::exit_text(exit));
    }
}

}  // namespace

std::filesystem::path companion_path(const platform::AppHandle& app) {
    std::filesystem::path base;
    if (auto resources = app.resource_dir()) {
        base = *resources;
    } else {
        std::error_code error;
        // If current_path also fails, base stays empty and the result is the relative path
        // resources/<companion file>.
        base = std::filesystem::current_path(error);
    }
    return base / "resources" / std::string(companion_file_name);
}

std::expected<std::string, std::string> start_python_script(const platform::AppHandle& app,
                                                            platform::ProcessRunner& runner) {
    const std::filesystem::path path = companion_path(app);
    const std::string text = platform::path_text(path);
    // A missing file is reported before anything is started, so the message names the path itself.
    if (!file_is_there(path)) {
        std::string missing = "找不到可执行文件: " + text;
        log::error(log::LIB_TARGET, "{}", missing);
        return std::unexpected(std::move(missing));
    }
    // The companion is started with no arguments. log_end_before_the_exit is handed over to be
    // called when the detached process ends.
    auto started = runner.start_detached(platform::program_text(path), {}, log_end_before_the_exit);
    if (!started) {
        std::string failed = "无法启动脚本: " + started.error() + " (路径: " + text + ")";
        log::error(log::LIB_TARGET, "{}", failed);
        return std::unexpected(std::move(failed));
    }
    // The id is recorded only after a successful start, so kill_started_companions gets ids of
    // launched processes only.
    remember_started_companion(*started);
    return std::string("脚本已成功启动");
}

bool companion_listed_by_tasklist(platform::ProcessRunner& runner) {
    // "IMAGENAME eq" and the image name form one argument, so tasklist receives the whole filter
    // as a single value.
    platform::RunResult result =
        runner.run("tasklist", {"/FI", "IMAGENAME eq " + std::string(companion_image_name)});
    // With no match tasklist still ends with 0 and prints a notice instead.
    return result && result->exit_code == 0 &&
           result->stdout_text().find(companion_image_name) != std::string::npos;
}

bool companion_running_in(const platform::ProcessTable& table) {
    // The companion counts as running when the table reports at least one process for its file.
    return !table.running_file(companion_file_name, std::nullopt).empty();
}

bool is_companion_running(platform::ProcessRunner& runner) {
    const platform::ProcessTable* table = platform::system_process_table();
    // On Windows system_process_table returns null, so this check takes the tasklist path there.
    return table != nullptr ? companion_running_in(*table) : companion_listed_by_tasklist(runner);
}

void remember_started_companion(platform::ProcessId pid) {
    StartedCompanions& started = started_companions();
    std::lock_guard lock(started.mutex);
    started.ids.push_back(pid);
}

void kill_companion_by_image_name(platform::ProcessRunner& runner) {
    platform::RunOptions options;
    // taskkill's output is discarded and its result ignored; only its effect on the processes
    // matters.
    options.output = platform::OutputMode::Discard;
    // Failing (for instance because the companion is not running) is expected.
    (void)runner.run("cmd", {"/c", "taskkill", "/F", "/IM", std::string(companion_image_name)},
                     options);
}

void kill_started_companions(platform::ProcessRunner& runner) {
    // Each recorded id is terminated once. Failures are ignored, for example for a companion that
    // has already ended.
    for (const platform::ProcessId pid : take_started_companions()) {
        (void)runner.terminate(pid);
    }
}

void kill_companion(platform::ProcessRunner& runner) {
    // Ended through the runner first, their ends are known as the exit's own.
    kill_started_companions(runner);
    // Copies the recorded ids did not cover, such as ones from an earlier run, are ended here.
    // With a process table, only the current user's processes of the file are ended.
    platform::ProcessTable* table = platform::system_process_table();
    if (table == nullptr) {
        kill_companion_by_image_name(runner);
        return;
    }
    (void)table->end_running_file(companion_file_name, table->current_user());
}

}  // namespace veltra::shell
