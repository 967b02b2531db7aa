#pragma once
// Conversions of the library's strings into UTF-8 text.

#include <optional>
#include <string>
#include <string_view>

namespace veltra::hid {

// The bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// A wide string of the library (UTF-32 or UTF-16, as wchar_t is wide) as UTF-8;
// none for a null pointer or a string that is not valid text.
std::optional<std::string> wide_to_utf8(const wchar_t* text);

// UTF-8 text as a wide string of the library; invalid sequences become U+FFFD.
std::wstring utf8_to_wide(std::string_view text);

}  // namespace veltra::hid
