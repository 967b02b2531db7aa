#pragma once
// The command line of a Windows child, written so that CommandLineToArgvW
// (and the C runtime's parser, which follows the same rules) gives back
// exactly the arguments it was built from. Works on UTF-8 text: the quoting
// rules only concern ASCII characters.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::platform {

// One argument after the first: left bare when that is safe, else quoted
// with backslashes doubled where they precede a double quote.
std::string quote_windows_argument(std::string_view argument);

// The program name, then each argument quoted. The program name is parsed by
// other rules (up to the next double quote, without escapes), so one that
// contains a double quote cannot be written and is refused.
std::expected<std::string, std::string> windows_command_line(
    std::string_view program, const std::vector<std::string>& arguments);

// UTF-8 to UTF-16 and back; ill-formed input becomes U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);
std::string utf8_from_utf16(std::u16string_view text);

}  // namespace veltra::platform
