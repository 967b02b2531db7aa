#pragma once
// The front end's warnings and errors, written into the native log.

#include <optional>
#include <string>
#include <string_view>

namespace veltra::logger {

inline constexpr std::string_view FRONTEND_TARGET = "frontend";

// "warn" writes a warning, "error" an error (exactly these, lower case); any
// other level writes nothing. The target defaults to "frontend".
void log_from_frontend(std::string_view level, std::string_view message,
                       const std::optional<std::string>& target);

}  // namespace veltra::logger
