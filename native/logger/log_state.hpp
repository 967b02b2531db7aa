#pragma once
// The state the file logger writes through: the level, the path and the open
// file, each record under the state's lock and then the file's lock.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "logger/log.hpp"
#include "logger/log_file.hpp"

namespace veltra::logger {

inline constexpr std::uint64_t MAX_LOG_FILE_SIZE = 10'485'760;

using Clock = std::function<std::chrono::system_clock::time_point()>;

struct LogStateOptions {
    // A file at or above this size is emptied before the next line.
    std::uint64_t size_limit = MAX_LOG_FILE_SIZE;
    Clock now = [] { return std::chrono::system_clock::now(); };
};

// "error", "warn" or "info" in any case; anything else, or nothing, is info.
log::LevelFilter parse_log_level(std::optional<std::string_view> value);

// "[2024-05-06 07:08:09.012] [WARN] [target] message\n" in local time; a line
// break in the target or the message is written as the two characters "\n"
// (or "\r"), so one record is always one line.
std::string format_log_line(std::chrono::system_clock::time_point time, const log::Record& record);

// The target field: the target, else the module path, else "unknown".
std::string_view effective_target(const log::Record& record);

class LogState {
  public:
    LogState(log::LevelFilter max_level, std::filesystem::path log_path, LogFile log_file,
             LogStateOptions options = {});

    log::LevelFilter max_level() const { return max_level_; }
    const std::filesystem::path& log_path() const { return log_path_; }

    // False once a writer failed while holding the lock.
    bool enabled(log::Level level) const;
    void write(const log::Record& record);
    void flush();

  private:
    void write_locked(const log::Record& record);
    void empty_file_when_full();

    mutable std::mutex state_mutex_;
    bool broken_ = false;  // a writer failed while holding state_mutex_
    const log::LevelFilter max_level_;
    const std::filesystem::path log_path_;
    const LogStateOptions options_;

    std::mutex file_mutex_;  // always taken inside state_mutex_
    LogFile log_file_;
};

}  // namespace veltra::logger
