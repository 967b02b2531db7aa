#pragma once
// The logging facade: every record of the process goes through here to the one
// registered logger. Records above the global maximum level are discarded at
// the source, before their message is formatted.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace veltra::log {

// Ordered from the most to the least severe.
enum class Level { Error = 1, Warn, Info, Debug, Trace };

// The most verbose level let through; Off lets nothing through.
enum class LevelFilter { Off = 0, Error, Warn, Info, Debug, Trace };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

constexpr bool level_passes(Level level, LevelFilter filter) {
    return static_cast<int>(level) <= static_cast<int>(filter);
}

inline constexpr std::string_view LIB_TARGET = "qorv_client_lib";
inline constexpr std::string_view DRIVER_TARGET = "qorv_client_lib::driver";
inline constexpr std::string_view CAPTURE_TARGET = "qorv_client_lib::capture";
inline constexpr std::string_view HARDWARE_TARGET = "qorv_client_lib::hardware";
inline constexpr std::string_view LOGGER_TARGET = "qorv_client_lib::logger";
// The windowing toolkit's own messages are routed in under targets beginning
// with this; they are never written to the log file.
inline constexpr std::string_view TOOLKIT_TARGET = "toolkit::qt";

// One record; the views only live for the duration of the call that carries it.
struct Record {
    Level level;
    std::string_view target;
    std::optional<std::string_view> module_path;
    std::string_view message;
};

// Called from any thread at once.
class Logger {
  public:
    virtual ~Logger() = default;
    virtual bool enabled(Level level, std::string_view target) const = 0;
    virtual void write(const Record& record) = 0;
    virtual void flush() = 0;
};

// Registers the process's logger; the logger must live until the process ends.
// Fails when a logger is already registered.
std::expected<void, std::string> set_logger(Logger& logger);

// The global maximum level; "off" until someone raises it.
void set_max_level(LevelFilter filter);
LevelFilter max_level();

// Whether a record of this level would reach the logger at all.
bool enabled(Level level, std::string_view target);

// Hands a record to the logger, unless its level is above the global maximum.
void write(const Record& record);
void write(Level level, std::string_view target, std::optional<std::string_view> module_path,
           std::string_view message);
void flush();

namespace detail {
void write_formatted(Level level, std::string_view target, fmt::string_view format,
                     fmt::format_args args);
}

// Formats and writes a record whose target is also its module path. The
// arguments are not formatted when the level is above the global maximum.
template <class... Args>
void emit(Level level, std::string_view target, fmt::format_string<Args...> format,
          Args&&... args) {
    if (!level_passes(level, max_level())) {
        return;
    }
    detail::write_formatted(level, target, format, fmt::make_format_args(args...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    emit(Level::Error, target, format, std::forward<Args>(args)...);
}

template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    emit(Level::Warn, target, format, std::forward<Args>(args)...);
}

template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    emit(Level::Info, target, format, std::forward<Args>(args)...);
}

template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    emit(Level::Debug, target, format, std::forward<Args>(args)...);
}

template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    emit(Level::Trace, target, format, std::forward<Args>(args)...);
}

}  // namespace veltra::log
