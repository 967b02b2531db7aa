/*
 * Formats each record as one timestamped line and writes it to the file under LogState's two
 * locks. It drops toolkit records and levels above the state's own maximum. A file that reaches
 * the size limit is reopened empty, and any exception while writing turns the state off for good.
 */
#include "logger/log_state.hpp"

#include <ctime>

#include <fmt/format.h>

namespace veltra::logger {
namespace {

using namespace std::chrono;

std::tm local_time(std::time_t seconds) {
    std::tm parts{};
#ifdef _WIN32
    // The reentrant variants fill storage owned by the caller, so threads formatting lines at the
    // same time do not share a result.
    localtime_s(&parts, &seconds);
#else
    localtime_r(&seconds, &parts);
#endif
    return parts;
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ascii_lower(text[i]) != lower[i]) {
            return false;
        }
    }
    return true;
}

// A record stays on its own line: a line break in it is written as "\n" or
// "\r", so that no text can pass for a record of its own.
std::string one_line(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else {
            escaped.push_back(c);
        }
    }
    return escaped;
}

bool is_toolkit_record(const log::Record& record) {
    return record.target.find(log::TOOLKIT_TARGET) != std::string_view::npos;
}

}  // namespace

log::LevelFilter parse_log_level(std::optional<std::string_view> value) {
    // No other letters lower-case to the ASCII ones of these words, so ASCII
    // folding answers the same as full Unicode lower-casing.
    if (value && equals_ignoring_ascii_case(*value, "error")) {
        return log::LevelFilter::Error;
    }
    if (value && equals_ignoring_ascii_case(*value, "warn")) {
        return log::LevelFilter::Warn;
    }
    // Everything else lands here, so "debug", "trace", "Warning" or an absent variable all give
    // Info.
    return log::LevelFilter::Info;
}

std::string format_log_line(system_clock::time_point time, const log::Record& record) {
    // Example: 07:08:09.012345 floors to 07:08:09, which leaves 12 ms, printed as ".012".
    auto seconds = floor<std::chrono::seconds>(time);
    auto millis = duration_cast<milliseconds>(time - seconds).count();
    std::tm parts = local_time(system_clock::to_time_t(seconds));
    return fmt::format("[{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}] [{}] [{}] {}\n",
                       parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                       parts.tm_min, parts.tm_sec, millis, log::level_name(record.level),
                       one_line(effective_target(record)), one_line(record.message));
}

std::string_view effective_target(const log::Record& record) {
    if (!record.target.empty()) {
        return record.target;
    }
    return record.module_path.value_or("unknown");
}

LogState::LogState(log::LevelFilter max_level, std::filesystem::path log_path, LogFile log_file,
                   LogStateOptions options)
    : max_level_(max_level),
      log_path_(std::move(log_path)),
      options_(std::move(options)),
      log_file_(std::move(log_file)) {}

bool LogState::enabled(log::Level level) const {
    std::lock_guard lock(state_mutex_);
    return !broken_ && log::level_passes(level, max_level_);
}

void LogState::write(const log::Record& record) {
    std::lock_guard lock(state_mutex_);
    if (broken_) {
        return;
    }
    try {
        write_locked(record);
    } catch (...) {
        // Any exception, whether from formatting, allocation or the clock callback, marks the
        // state broken, so every later record is dropped.
        broken_ = true;
    }
}

void LogState::flush() {
    std::lock_guard state_lock(state_mutex_);
    // Taking both locks makes flush wait for any write in progress to finish.
    std::lock_guard file_lock(file_mutex_);
    // Every line is written straight through: nothing is held back.
}

void LogState::write_locked(const log::Record& record) {
    // The state's own maximum is checked again because it may be stricter than the facade's. A
    // record whose target contains the toolkit target anywhere is dropped.
    if (!log::level_passes(record.level, max_level_) || is_toolkit_record(record)) {
        return;
    }
    // The line is built before the file lock is taken, so the file lock covers only the size check
    // and the write.
    std::string line = format_log_line(options_.now(), record);
    std::lock_guard file_lock(file_mutex_);
    empty_file_when_full();
    // A lost line is not worth failing the caller for.
    (void)log_file_.write(line);
}

void LogState::empty_file_when_full() {
    std::optional<std::uint64_t> size = log_file_.size();
    // When the size is unknown, writing simply goes on. With the default limit of 10,485,760
    // bytes, a file at exactly that size is emptied before the next line.
    if (!size || *size < options_.size_limit) {
        return;
    }
    auto reopened = open_log_file(log_path_);
    // If reopening fails, the old file stays open and lines keep being appended past the limit.
    if (reopened) {
        log_file_ = std::move(*reopened);
    }
}

}  // namespace veltra::logger
