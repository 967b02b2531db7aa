/*
 * Holds the process's single logger and its global maximum level in atomics. Each write, enabled
 * and flush call loads the logger, filters by that maximum and swallows any exception the logger
 * throws, so logging cannot fail its caller.
 */
#include "logger/log.hpp"

#include <atomic>

namespace veltra::log {
namespace {

constinit std::atomic<Logger*> registered_logger{nullptr};
// Starts at Off, so nothing passes until set_max_level raises it.
constinit std::atomic<int> global_max_level{static_cast<int>(LevelFilter::Off)};

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error:
            return "ERROR";
        case Level::Warn:
            return "WARN";
        case Level::Info:
            return "INFO";
        case Level::Debug:
            return "DEBUG";
        case Level::Trace:
            return "TRACE";
    }
    // Reached only for a value outside the enumerators, such as an integer cast to Level.
    return "UNKNOWN";
}

std::expected<void, std::string> set_logger(Logger& logger) {
    Logger* expected = nullptr;
    // The exchange succeeds only while the slot is still null, so the first registration wins and
    // every later one fails.
    if (!registered_logger.compare_exchange_strong(expected, &logger, std::memory_order_acq_rel)) {
        return std::unexpected(std::string{"a logger is already registered"});
    }
    return {};
}

void set_max_level(LevelFilter filter) {
    global_max_level.store(static_cast<int>(filter), std::memory_order_relaxed);
}

LevelFilter max_level() {
    return static_cast<LevelFilter>(global_max_level.load(std::memory_order_relaxed));
}

bool enabled(Level level, std::string_view target) {
    Logger* logger = registered_logger.load(std::memory_order_acquire);
    // The global maximum is checked before the logger, so a level above it never calls into the
    // logger.
    if (logger == nullptr || !level_passes(level, max_level())) {
        return false;
    }
    try {
        return logger->enabled(level, target);
    } catch (...) {
        // A logger that throws counts as not enabled.
        return false;
    }
}

void write(const Record& record) {
    Logger* logger = registered_logger.load(std::memory_order_acquire);
    if (logger == nullptr || !level_passes(record.level, max_level())) {
        return;
    }
    try {
        logger->write(record);
    } catch (...) {
        // Logging never takes its caller down.
    }
}

void write(Level level, std::string_view target, std::optional<std::string_view> module_path,
           std::string_view message) {
    write(Record{level, target, module_path, message});
}

void flush() {
    Logger* logger = registered_logger.load(std::memory_order_acquire);
    if (logger == nullptr) {
        return;
    }
    try {
        logger->flush();
    } catch (...) {
    }
}

namespace detail {

void write_formatted(Level level, std::string_view target, fmt::string_view format,
                     fmt::format_args args) {
    try {
        std::string message = fmt::vformat(format, args);
        // The target also serves as the module path.
        write(Record{level, target, target, message});
    } catch (...) {
        // A formatter that throws loses its record, nothing more.
    }
}

}  // namespace detail
}  // namespace veltra::log
