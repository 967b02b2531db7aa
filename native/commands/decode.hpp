#pragma once
// Taking a command's arguments out of its payload, in table order, with the
// error texts the front end receives for missing or malformed arguments.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/command.hpp"
#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"

namespace veltra::commands {

// "invalid args `KEY` for command `NAME`: " + reason
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);

// How the "invalid type" / "invalid value" reasons name a JSON value, e.g.
// `string "123"`, `integer `-1``, `floating point `1.5``, `sequence`, `map`.
std::string describe_json_value(const nlohmann::json& value);

// One argument of `command` taken from `payload`. The error is the whole
// "invalid args" text.
std::expected<ArgValue, std::string> decode_argument(std::string_view command, const ArgSpec& arg,
                                                     const Payload& payload);

// All arguments of `row`, in table order; the first failure is the answer.
std::expected<Arguments, std::string> decode_arguments(const CommandSpec& row,
                                                       const Payload& payload);

}  // namespace veltra::commands
