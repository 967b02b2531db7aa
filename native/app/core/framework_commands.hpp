#pragma once
// The framework's own commands ("plugin:<plugin>|<command>"), answered by the
// bridge itself under the access lists; they never reach the command table.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/context/app_context.hpp"

namespace veltra::app {

// Success: a JSON text. Error: the error text.
using FrameworkAnswer = std::expected<std::string, std::string>;

bool is_framework_command(std::string_view name);

// The answer to a framework command called from window `window`, or nothing
// when `name` is not a framework command.
std::optional<FrameworkAnswer> answer_framework_command(const AppContext& context,
                                                        std::string_view window,
                                                        std::string_view name);

// "Command NAME not allowed": a framework command outside the access lists.
std::string not_allowed_text(std::string_view name);

// "Command NAME is not available": granted, but this host has no such facility.
std::string not_available_text(std::string_view name);

}  // namespace veltra::app
