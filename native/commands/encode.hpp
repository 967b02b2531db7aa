/*
 * Writes values as compact JSON text, choosing a branch per type at compile time. append_json
 * recurses through optionals, records, tuples and ranges, all appending to one output string. For
 * records, FieldWriter writes the opening brace or a comma before each field, while append_json
 * writes the closing brace. encode and encode_result wrap this for a single value and for a body's
 * std::expected result.
 */
#pragma once
// The JSON form of every command's success value, written straight into a
// string (no intermediate tree): compact, keys in record order, single-precision
// numbers in their shortest round-trip form, non-finite numbers as null.
//
// Supported: Unit / std::monostate / std::nullopt_t (null), RawJson (copied
// as is), bool, integers, float and double, text (std::string, string_view,
// const char*), std::optional, std::pair / std::tuple (arrays), ranges such as
// std::vector and std::array (arrays), and records that list their fields:
//
//     template <class V> void visit_fields(V&& v) const {
//         v("vendor_id", vendor_id);
//         v("serial_number", serial_number);  // std::optional: null when absent
//     }

#include <array>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "commands/command.hpp"
#include "commands/utf8.hpp"

namespace veltra::commands {

// The value of a body that succeeds without one.
struct Unit {};

// Text that already is JSON; written unchanged.
struct RawJson {
    std::string text;
};

// Declared ahead so that FieldWriter, append_tuple and append_range, defined before it, can call
// it for nested values.
template <class T>
void append_json(std::string& out, const T& value);

namespace encode_detail {

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <class T>
inline constexpr bool is_tuple = false;
template <class... Ts>
inline constexpr bool is_tuple<std::tuple<Ts...>> = true;
template <class A, class B>
inline constexpr bool is_tuple<std::pair<A, B>> = true;

// unsigned char is not in this list, so it and std::uint8_t count as Integer and are written as
// numbers. The types listed here match no branch of append_json and stop at the static_assert.
template <class T>
concept Character =
    std::same_as<T, char> || std::same_as<T, signed char> || std::same_as<T, wchar_t> ||
    std::same_as<T, char8_t> || std::same_as<T, char16_t> || std::same_as<T, char32_t>;

template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !Character<T>;

template <class T>
concept Null =
    std::same_as<T, Unit> || std::same_as<T, std::monostate> || std::same_as<T, std::nullopt_t>;

// Covers std::string, std::string_view, const char* and char arrays, all written through a
// string_view.
template <class T>
concept Text = std::is_convertible_v<const T&, std::string_view>;

struct FieldWriter {
    std::string& out;
    // Stays true until the first field is written, which tells append_json whether a '{' was
    // written.
    bool first = true;

    template <class V>
    void operator()(std::string_view key, const V& value);
};

template <class T>
concept Record = requires(const T& record, FieldWriter& writer) {
    record.visit_fields(writer);
};

struct SmallNumber {
    std::array<char, 3> digits;
    std::uint8_t length;
};

// Precomputes the decimal text of every byte value, e.g. 7 as "7" (length 1), 42 as "42" (length
// 2) and 255 as "255" (length 3), with unused digits left zero.
constexpr std::array<SmallNumber, 256> make_byte_table() {
    std::array<SmallNumber, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        SmallNumber& entry = table[value];
        if (value >= 100) {
            entry = {
                {static_cast<char>('0' + value / 100), static_cast<char>('0' + value / 10 % 10),
                 static_cast<char>('0' + value % 10)},
                3};
        } else if (value >= 10) {
            entry = {{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10), 0},
                     2};
        } else {
            entry = {{static_cast<char>('0' + value), 0, 0}, 1};
        }
    }
    return table;
}

inline constexpr std::array<SmallNumber, 256> byte_table = make_byte_table();

inline void append_byte(std::string& out, std::uint8_t value) {
    const SmallNumber& entry = byte_table[value];
    out.append(entry.digits.data(), entry.length);
}

template <Integer T>
void append_integer(std::string& out, T value) {
    if constexpr (std::same_as<T, std::uint8_t> || std::same_as<T, unsigned char>) {
        append_byte(out, value);
    } else {
        // The longest 64-bit output is 20 digits and a sign, which fits in 24 characters.
        std::array<char, 24> buffer{};
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
        out.append(buffer.data(), result.ptr);
    }
}

template <std::floating_point T>
void append_floating(std::string& out, T value) {
    // JSON has no form for NaN or infinity, so they become null.
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    std::array<char, 64> buffer{};
    // With no precision given, std::to_chars writes the shortest text that reads back to the same
    // value of T, so 0.1f is "0.1" and 3.0 is "3".
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

inline void append_escape(std::string& out, unsigned char c) {
    switch (c) {
        case '"':
            out.append("\\\"");
            return;
        case '\\':
            out.append("\\\\");
            return;
        case '\n':
            out.append("\\n");
            return;
        case '\r':
            out.append("\\r");
            return;
        case '\t':
            out.append("\\t");
            return;
        case '\b':
            out.append("\\b");
            return;
        case '\f':
            out.append("\\f");
            return;
        default:
            break;
    }
    constexpr std::string_view hex = "0123456789abcdef";
    const char code[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
    out.append(code, sizeof code);
}

inline void append_string(std::string& out, std::string_view text) {
    out.push_back('"');
    // run_start marks the first byte not yet copied. Plain ASCII and valid multibyte sequences
    // extend the run, which is copied in one append when a byte needs changing and at the end.
    // Example: "a\"b" copies "a", writes \", then copies "b".
    std::size_t run_start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++pos;
            continue;
        }
        if (c >= 0x80) {
            const utf8::Step step = utf8::next_sequence(text, pos);
            if (step.valid) {
                pos += step.length;
                continue;
            }
            // An ill-formed sequence flushes the run, is written as U+FFFD, and the bytes
            // utf8::next_sequence measured are skipped.
            out.append(text.substr(run_start, pos - run_start));
            out.append(utf8::replacement_character);
            pos += step.length;
            run_start = pos;
            continue;
        }
        out.append(text.substr(run_start, pos - run_start));
        append_escape(out, c);
        ++pos;
        run_start = pos;
    }
    out.append(text.substr(run_start));
    out.push_back('"');
}

template <class V>
void FieldWriter::operator()(std::string_view key, const V& value) {
    // Keys are escaped like any other text.
    out.push_back(first ? '{' : ',');
    first = false;
    append_string(out, key);
    out.push_back(':');
    append_json(out, value);
}

template <class Tuple>
void append_tuple(std::string& out, const Tuple& tuple) {
    out.push_back('[');
    std::apply(
        [&out](const auto&... members) {
            bool first = true;
            ((out.append(first ? "" : ","), first = false, append_json(out, members)), ...);
        },
        tuple);
    out.push_back(']');
}

template <class Range>
void append_range(std::string& out, const Range& range) {
    out.push_back('[');
    bool first = true;
    for (const auto& element : range) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        append_json(out, element);
    }
    out.push_back(']');
}

template <class T>
inline constexpr bool unsupported = false;

}  // namespace encode_detail

template <class T>
void append_json(std::string& out, const T& value) {
    using namespace encode_detail;
    // Branch order matters. Text comes before ranges, so a std::string is not written as an array
    // of characters. Records come before tuples and ranges, so a record that is also a range is
    // written as an object.
    if constexpr (Null<T>) {
        out.append("null");
    } else if constexpr (std::same_as<T, RawJson>) {
        out.append(value.text);
    } else if constexpr (std::same_as<T, bool>) {
        out.append(value ? "true" : "false");
    } else if constexpr (Integer<T>) {
        append_integer(out, value);
    } else if constexpr (std::floating_point<T>) {
        append_floating(out, value);
    } else if constexpr (Text<T>) {
        if constexpr (std::is_pointer_v<T>) {
            if (value == nullptr) {
                out.append("null");
                return;
            }
        }
        append_string(out, std::string_view(value));
    } else if constexpr (is_optional<T>) {
        if (value) {
            append_json(out, *value);
        } else {
            out.append("null");
        }
    } else if constexpr (Record<T>) {
        FieldWriter writer{out};
        value.visit_fields(writer);
        // With no fields visited no '{' was written, so the object is written whole as {}.
        out.append(writer.first ? "{}" : "}");
    } else if constexpr (is_tuple<T>) {
        append_tuple(out, value);
    } else if constexpr (std::ranges::input_range<T>) {
        append_range(out, value);
    } else {
        static_assert(unsupported<T>, "this type has no JSON form");
    }
}

template <class T>
std::string encode(const T& value) {
    std::string out;
    append_json(out, value);
    return out;
}

// A body's result as its answer: the value encoded, an error text unchanged.
template <class T>
CommandAnswer encode_result(const std::expected<T, std::string>& result) {
    if (!result) {
        return std::unexpected(result.error());
    }
    // A void result has no value and is answered as JSON null. Errors pass through without the
    // "failed" framing that failure_text adds.
    if constexpr (std::is_void_v<T>) {
        return std::string("null");
    } else {
        return encode(*result);
    }
}

}  // namespace veltra::commands
