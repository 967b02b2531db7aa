/*
 * Maps the front end's level word onto a facade level and writes the message as one record, with
 * the logger's own target as its module path.
 */
#include "logger/frontend_log.hpp"

#include "logger/log.hpp"

namespace veltra::logger {

void log_from_frontend(std::string_view level, std::string_view message,
                       const std::optional<std::string>& target) {
    log::Level record_level;
    if (level == "warn") {
        record_level = log::Level::Warn;
    } else if (level == "error") {
        record_level = log::Level::Error;
    } else {
        // Any other word, such as "info" or "Warn", writes nothing.
        return;
    }
    std::string_view record_target = target ? std::string_view{*target} : FRONTEND_TARGET;
    log::write(record_level, record_target, log::LOGGER_TARGET, message);
}

}  // namespace veltra::logger
