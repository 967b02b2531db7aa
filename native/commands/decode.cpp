/*
 * Turns each argument listed in a command's table row into a typed value taken from the request
 * payload, and words the error when that fails. decode_arguments walks the row's arguments in
 * order. decode_argument rejects a bytes payload and frames any reason with the key and command.
 * take_from_json finds the key and settles absence or null, then take_value picks the typed
 * reader. Readers return a bare reason from invalid_type (wrong JSON kind) or invalid_value (right
 * kind but out of range or not UTF-8), naming the value as describe_json_value prints it.
 */
#include "commands/decode.hpp"

#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "commands/utf8.hpp"

namespace veltra::commands {
namespace {

using nlohmann::json;

// A reason on its own; the caller frames it with the key and command name.
template <class T>
using Taken = std::expected<T, std::string>;

std::string invalid_type(const json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

std::string invalid_value(const json& value, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe_json_value(value), expected);
}

// Starts from std::to_chars' shortest text for a double. Text with no '.', 'e', 'i' or 'n' is
// whole, so 2.0 prints as "2" and becomes "2.0", while "1.5" and "1e+20" stay as they are.
std::string describe_float(double value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string text(buffer.data(), result.ptr);
    if (text.find_first_of(".ein") == std::string::npos) {
        text += ".0";  // a float that happens to be whole still reads as one
    }
    return text;
}

// Quoted the way a debug print quotes text: escapes for quotes, backslashes and
// control characters; ill-formed UTF-8 shown as U+FFFD.
std::string quote_text(std::string_view text) {
    // Invalid sequences are replaced first, so the loop below sees only well-formed UTF-8 and
    // copies every byte of 0x80 and above unchanged.
    const std::string clean = utf8::replace_invalid(text);
    std::string out = "\"";
    for (const char ch : clean) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

template <std::integral Int>
Taken<Int> take_integer(const json& value, std::string_view expected) {
    // The unsigned case is tested first. For example, 300 read as u8 lands here, is above 255, and
    // yields "invalid value: integer `300`, expected u8".
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
            return static_cast<Int>(number);
        }
        return std::unexpected(invalid_value(value, expected));
    }
    // Negative numbers land here, and std::in_range rejects any that Int cannot hold, so -1 read
    // as u32 or usize is an invalid value rather than a wrapped one. Floats, strings and the rest
    // become an invalid type, e.g. 1.5 gives "invalid type: floating point `1.5`, expected u8".
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (std::in_range<Int>(number)) {
            return static_cast<Int>(number);
        }
        return std::unexpected(invalid_value(value, expected));
    }
    return std::unexpected(invalid_type(value, expected));
}

Taken<std::string> take_text(const json& value) {
    if (!value.is_string()) {
        return std::unexpected(invalid_type(value, "a string"));
    }
    const auto& text = value.get_ref<const std::string&>();
    // A string with ill-formed UTF-8 is the right kind but a bad value; the message shows it with
    // U+FFFD in place of the bad bytes.
    if (!utf8::is_valid(text)) {
        return std::unexpected(invalid_value(value, "a string"));
    }
    return text;
}

Taken<bool> take_bool(const json& value) {
    if (!value.is_boolean()) {
        return std::unexpected(invalid_type(value, "a boolean"));
    }
    return value.get<bool>();
}

Taken<std::vector<std::uint8_t>> take_bytes(const json& value) {
    if (!value.is_array()) {
        return std::unexpected(invalid_type(value, "a sequence"));
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    // Each element must be an integer in 0..255. The first bad one ends the read, and its reason
    // names only that element, e.g. [1, 256] gives "invalid value: integer `256`, expected u8".
    for (const json& element : value) {
        auto byte = take_integer<std::uint8_t>(element, "u8");
        if (!byte) {
            return std::unexpected(std::move(byte.error()));
        }
        bytes.push_back(*byte);
    }
    return bytes;
}

template <class T>
Taken<ArgValue> widen(Taken<T> taken) {
    // Lifts a typed result into the ArgValue variant, passing an error through unchanged.
    if (!taken) {
        return std::unexpected(std::move(taken.error()));
    }
    return ArgValue(std::move(*taken));
}

template <class T>
Taken<ArgValue> widen_optional(Taken<T> taken) {
    if (!taken) {
        return std::unexpected(std::move(taken.error()));
    }
    // Wrapping in std::optional gives the same alternative that not_given supplies for an absent
    // value.
    return ArgValue(std::optional<T>(std::move(*taken)));
}

// `value` is present and, for an optional type, not null.
Taken<ArgValue> take_value(ArgType type, const json& value) {
    switch (type) {
        case ArgType::Text:
            return widen(take_text(value));
        case ArgType::U8:
            return widen(take_integer<std::uint8_t>(value, "u8"));
        case ArgType::U16:
            return widen(take_integer<std::uint16_t>(value, "u16"));
        case ArgType::U32:
            return widen(take_integer<std::uint32_t>(value, "u32"));
        case ArgType::I32:
            return widen(take_integer<std::int32_t>(value, "i32"));
        case ArgType::Usize:
            return widen(take_integer<std::uint64_t>(value, "usize"));
        case ArgType::Bool:
            return widen(take_bool(value));
        case ArgType::Bytes:
            return widen(take_bytes(value));
        case ArgType::OptionalU32:
            return widen_optional(take_integer<std::uint32_t>(value, "u32"));
        case ArgType::OptionalText:
            return widen_optional(take_text(value));
    }
    return std::unexpected(std::string("unknown argument type"));
}

bool is_optional(ArgType type) {
    return type == ArgType::OptionalU32 || type == ArgType::OptionalText;
}

// Only reached for an optional type, so anything other than OptionalU32 is OptionalText.
ArgValue not_given(ArgType type) {
    if (type == ArgType::OptionalU32) {
        return std::optional<std::uint32_t>();
    }
    return std::optional<std::string>();
}

const json* find_key(const json& args, std::string_view key) {
    // A non-object payload (array, null, number) has no keys, so its optional arguments read as
    // absent and its required ones as missing.
    if (!args.is_object()) {
        return nullptr;
    }
    const auto found = args.find(key);
    return found == args.end() ? nullptr : &*found;
}

Taken<ArgValue> take_from_json(std::string_view command, const ArgSpec& arg, const json& args) {
    const json* value = find_key(args, arg.key);
    // Absent and explicit null mean the same for an optional argument. For a required one, null is
    // passed on and fails as "invalid type: null, expected ...".
    if (is_optional(arg.type) && (value == nullptr || value->is_null())) {
        return not_given(arg.type);
    }
    if (value == nullptr) {
        // Example: payload {} for a row needing "id" on command x ends as "invalid args `id` for
        // command `x`: command x missing required key id".
        return std::unexpected(fmt::format("command {} missing required key {}", command, arg.key));
    }
    return take_value(arg.type, *value);
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string describe_json_value(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case json::value_t::number_float:
            return fmt::format("floating point `{}`", describe_float(value.get<double>()));
        case json::value_t::string:
            return "string " + quote_text(value.get_ref<const std::string&>());
        case json::value_t::array:
            return "sequence";
        case json::value_t::object:
            return "map";
        case json::value_t::binary:
            return "byte array";
        case json::value_t::discarded:
            break;
    }
    return "discarded value";
}

std::expected<ArgValue, std::string> decode_argument(std::string_view command, const ArgSpec& arg,
                                                     const Payload& payload) {
    // A bytes payload fails at the first argument before any key is looked at, and the reason
    // repeats the command and key inside the framed text.
    if (std::holds_alternative<RawBytes>(payload)) {
        return std::unexpected(invalid_args_text(
            arg.key, command,
            fmt::format(
                "command {} expected a value for key {} but the IPC call used a bytes payload",
                command, arg.key)));
    }
    auto taken = take_from_json(command, arg, std::get<nlohmann::json>(payload));
    if (!taken) {
        return std::unexpected(invalid_args_text(arg.key, command, taken.error()));
    }
    return taken;
}

std::expected<Arguments, std::string> decode_arguments(const CommandSpec& row,
                                                       const Payload& payload) {
    Arguments arguments;
    // A row with no arguments never looks at the payload, so that command gets empty Arguments
    // even for a bytes payload or a non-object value.
    for (const ArgSpec& arg : row.args()) {
        auto value = decode_argument(row.name, arg, payload);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        arguments.add(std::string(arg.key), std::move(*value));
    }
    return arguments;
}

}  // namespace veltra::commands
