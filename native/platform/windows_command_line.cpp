/*
 * Builds Windows command lines from UTF-8 program names and arguments, and converts text between
 * UTF-8 and UTF-16. quote_windows_argument escapes one argument. windows_command_line joins the
 * program name and the quoted arguments with single spaces. The two converters are separate from
 * the quoting and share small encoding helpers. utf16_from_utf8 first passes its input through
 * decode_utf8_lossy, and its decoding loop relies on getting only well-formed sequences from it.
 */
#include "platform/windows_command_line.hpp"

#include "platform/process_runner.hpp"

namespace veltra::platform {

namespace {

bool needs_quotes(std::string_view argument) {
    // An empty argument is quoted so that it is written as a pair of quotes and not lost.
    // Whitespace would split an unquoted argument, and a bare double quote would be parsed instead
    // of kept.
    return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

void append_code_point(std::string& text, char32_t code_point) {
    // Encodes one code point as one to four UTF-8 bytes, chosen by range. The callers here pass
    // values up to 0x10FFFF. Example: U+00E9 gives 0xC0 | 0x03 = 0xC3, then 0x80 | 0x29 = 0xA9.
    if (code_point < 0x80) {
        text.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        text.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        text.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

bool is_high_surrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Length of the sequence that starts with `lead`, for well-formed UTF-8.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead < 0xE0) {
        return 2;
    }
    return lead < 0xF0 ? 3 : 4;
}

}  // namespace

std::string quote_windows_argument(std::string_view argument) {
    if (!needs_quotes(argument)) {
        return std::string(argument);
    }
    std::string quoted = "\"";
    // Backslashes are counted, not copied, until the next character shows whether they precede a
    // quote. So a, backslash, quote, b is written inside quotes with three backslashes before the
    // inner quote.
    std::size_t backslashes = 0;
    for (const char character : argument) {
        if (character == '\\') {
            ++backslashes;
            continue;
        }
        if (character == '"') {
            // Each backslash before a quote is doubled, and one more escapes the quote.
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted.push_back(character);
    }
    // Backslashes before the closing quote are doubled so that it stays a delimiter.
    quoted.append(backslashes * 2, '\\');
    quoted.push_back('"');
    return quoted;
}

std::expected<std::string, std::string> windows_command_line(
    std::string_view program, const std::vector<std::string>& arguments) {
    if (program.find('"') != std::string_view::npos) {
        return std::unexpected(std::string("the program name contains a double quote"));
    }
    std::string line;
    // An empty program name, or one with a space or tab, is wrapped in quotes without escaping.
    // This works only because names with a double quote were refused above.
    if (program.empty() || program.find_first_of(" \t") != std::string_view::npos) {
        line.append("\"").append(program).append("\"");
    } else {
        line.append(program);
    }
    for (const std::string& argument : arguments) {
        line.push_back(' ');
        line.append(quote_windows_argument(argument));
    }
    return line;
}

std::u16string utf16_from_utf8(std::string_view text) {
    const std::string valid = decode_utf8_lossy(text);
    std::u16string wide;
    wide.reserve(valid.size());
    std::size_t position = 0;
    while (position < valid.size()) {
        const auto lead = static_cast<unsigned char>(valid[position]);
        const std::size_t length = sequence_length(lead);
        // The lead byte keeps 7 minus length payload bits, for example 0xC3 & 0x1F = 0x03. Each
        // continuation byte adds six bits, so 0xC3 0xA9 yields (0x03 << 6) | 0x29 = 0xE9.
        char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t index = 1; index < length; ++index) {
            code_point =
                (code_point << 6) | (static_cast<unsigned char>(valid[position + index]) & 0x3Fu);
        }
        position += length;
        if (code_point < 0x10000) {
            wide.push_back(static_cast<char16_t>(code_point));
        } else {
            // A code point above 0xFFFF becomes a surrogate pair. U+1F600 minus 0x10000 is 0xF600,
            // which gives high 0xD800 + 0x3D = 0xD83D and low 0xDC00 + 0x200 = 0xDE00.
            code_point -= 0x10000;
            wide.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
        }
    }
    return wide;
}

std::string utf8_from_utf16(std::u16string_view text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (std::size_t position = 0; position < text.size(); ++position) {
        const char16_t unit = text[position];
        // A high surrogate is combined only with a following low surrogate, and then both units
        // are consumed. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (is_high_surrogate(unit) && position + 1 < text.size() &&
            is_low_surrogate(text[position + 1])) {
            const char32_t high = unit - 0xD800u;
            const char32_t low = text[position + 1] - 0xDC00u;
            append_code_point(narrow, 0x10000 + (high << 10) + low);
            ++position;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            // An unpaired surrogate of either kind is written as U+FFFD rather than as an invalid
            // UTF-8 sequence.
            append_code_point(narrow, 0xFFFD);
        } else {
            append_code_point(narrow, unit);
        }
    }
    return narrow;
}

}  // namespace veltra::platform
