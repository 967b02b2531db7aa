/*
 * Sets up process-wide file logging. init_logger reads the level from the environment, opens the
 * first log file that can be opened among candidate folders and publishes the resulting state once
 * into LOG_STATE, then sets the global maximum level. FileLogger is the object handed to the log
 * facade; each of its calls looks up the published state and does nothing until the state exists.
 * Neither the state nor the logger object is ever freed, so both stay valid until the process
 * ends.
 */
#include "logger/file_logger.hpp"

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace veltra::logger {
namespace {

namespace fs = std::filesystem;

fs::path logs_below(const fs::path& folder) {
    return folder / "logs" / "app.log";
}

std::optional<fs::path> resource_folder(const platform::AppHandle& app) {
    auto folder = app.resource_dir();
    // An empty resource path counts as having no resource folder.
    if (!folder || folder->empty()) {
        return std::nullopt;
    }
    return folder;
}

std::optional<fs::path> executable_folder(const platform::Folders& folders) {
    auto executable = folders.executable_path();
    // An executable path without a parent folder gives no candidate.
    if (!executable || !executable->has_parent_path()) {
        return std::nullopt;
    }
    return executable->parent_path();
}

}  // namespace

constinit ProcessLogState LOG_STATE{};

std::expected<void, std::string> ProcessLogState::set_with(const MakeLogState& make) {
    // Serializes concurrent initializers so only one make call can succeed.
    static std::mutex set_mutex;
    std::lock_guard lock(set_mutex);
    // A second call returns an error before make runs, so the file already in use is not opened
    // again.
    if (get() != nullptr) {
        return std::unexpected(std::string{"日志记录器已初始化"});
    }
    auto made = make();
    if (!made) {
        return std::unexpected(std::move(made.error()));
    }
    // Never freed: threads that are not joined may still log while the process
    // ends.
    published_.store(made->release(), std::memory_order_release);
    return {};
}

bool FileLogger::enabled(log::Level level, std::string_view /*target*/) const {
    LogState* state = LOG_STATE.get();
    // Before initialization every level is reported as disabled.
    return state != nullptr && state->enabled(level);
}

void FileLogger::write(const log::Record& record) {
    if (LogState* state = LOG_STATE.get()) {
        state->write(record);
    }
}

void FileLogger::flush() {
    if (LogState* state = LOG_STATE.get()) {
        state->flush();
    }
}

std::expected<void, std::string> install_logger() {
    // Never destroyed, like the state it reads: records may still arrive while
    // the process ends.
    static FileLogger* const file_logger = std::make_unique<FileLogger>().release();
    // The same logger object is passed on every call, and the result is whatever set_logger
    // reports.
    return log::set_logger(*file_logger);
}

log::LevelFilter log_level_from_environment() {
    const char* value = std::getenv(std::string{LOG_LEVEL_VARIABLE}.c_str());
    // An unset variable reaches parse_log_level as none rather than as empty text.
    return parse_log_level(value != nullptr ? std::optional<std::string_view>{value}
                                            : std::nullopt);
}

std::vector<fs::path> log_file_candidates(const platform::AppHandle& app,
                                          const platform::Folders& folders) {
    std::vector<fs::path> candidates;
    if (auto folder = resource_folder(app)) {
        candidates.push_back(logs_below(*folder / "resources"));
    }
    if (auto folder = executable_folder(folders)) {
        candidates.push_back(logs_below(*folder / "resources"));
    }
    if (auto folder = folders.local_app_data(); folder && !folder->empty()) {
        candidates.push_back(logs_below(*folder / "Tessivo Client"));
    }
    // This relative fallback is always added, so the list is never empty.
    candidates.push_back(logs_below("Tessivo Client"));
    return candidates;
}

fs::path log_file_path(const platform::AppHandle& app, const platform::Folders& folders) {
    // Only the first candidate is used here, without checking that it opens, and a failure to
    // create its folder is ignored.
    fs::path path = log_file_candidates(app, folders).front();
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    return path;
}

fs::path log_file_path(const platform::AppHandle& app) {
    return log_file_path(app, platform::system_folders());
}

std::expected<OpenedLogFile, std::string> open_first_log_file(
    const std::vector<fs::path>& candidates) {
    std::optional<std::string> first_error;
    for (const fs::path& candidate : candidates) {
        // Candidates are tried in order, and the first one that opens is returned with its path.
        auto file = open_log_file(candidate);
        if (file) {
            return OpenedLogFile{candidate, std::move(*file)};
        }
        if (!first_error) {
            // The earliest error is kept; for example, with three failing candidates the first
            // one's message is returned.
            first_error = std::move(file.error());
        }
    }
    // An empty candidate list gives a fixed message.
    return std::unexpected(first_error.value_or("no place for the log file"));
}

std::expected<void, std::string> init_logger(const platform::AppHandle& app) {
    log::LevelFilter level = log_level_from_environment();
    // Checked before opening: opening empties the file a running logger writes to.
    auto set = LOG_STATE.set_with([&]() -> std::expected<std::unique_ptr<LogState>, std::string> {
        auto opened = open_first_log_file(log_file_candidates(app, platform::system_folders()));
        if (!opened) {
            return std::unexpected(std::move(opened.error()));
        }
        return std::make_unique<LogState>(level, std::move(opened->path), std::move(opened->file));
    });
    if (!set) {
        return set;
    }
    // Set only after the state is published, so a failed initialization leaves the global level
    // unchanged.
    log::set_max_level(level);
    return {};
}

}  // namespace veltra::logger
