/*
 * Validates and converts UTF-8 by walking the input with valid_sequence_length, which accepts only
 * a complete, shortest-form, non-surrogate sequence of at most U+10FFFF at each position.
 * Repairing and wide conversion replace each rejected byte with U+FFFD and move one byte on, so a
 * broken sequence of n bytes can yield up to n replacements. Wide text goes the other way through
 * append_code_point, with surrogate pairs joined or split only where wchar_t is 16 bits.
 */
#include "hid/text_encoding.hpp"

#include <cstddef>
#include <cstdint>

namespace veltra::hid {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Callers pass only code points up to 0x10FFFF; for example, 0xE9 yields 0xC3 (0xC0|3) and then
// 0xA9 (0x80|0x29).
void append_code_point(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length a lead byte announces, 0 for a byte that cannot lead.
std::size_t announced_length(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    // Continuation bytes 0x80–0xBF and bytes from 0xF8 up return 0. The bytes 0xC0, 0xC1 and
    // 0xF5–0xF7 still announce a length and are rejected later by value.
    return (lead & 0xF8) == 0xF0 ? 4 : 0;
}

char32_t decode_sequence(std::string_view s, std::size_t i, std::size_t length) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (length == 1) {
        return lead;
    }
    // Keeps only the payload bits of the lead; for example, 0xC3 0xA9 gives 3, then (3<<6)|0x29 =
    // 0xE9.
    const unsigned lead_bits = length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u;
    char32_t cp = lead & lead_bits;
    for (std::size_t k = 1; k < length; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    }
    return cp;
}

// Length of the valid sequence starting at `i`, or 0 when it is not valid.
std::size_t valid_sequence_length(std::string_view s, std::size_t i) {
    const std::size_t length = announced_length(static_cast<unsigned char>(s[i]));
    // A sequence that would run past the end, such as a lone 0xC3 as the last byte, is invalid.
    if (length == 0 || i + length > s.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (!is_continuation(static_cast<unsigned char>(s[i + k]))) {
            return 0;
        }
    }
    // These are the smallest code points each length may carry. For example, 0xC0 0xAF decodes to
    // 0x2F, which is below 0x80, so it is an overlong form and is rejected.
    constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    const char32_t cp = decode_sequence(s, i, length);
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    return (cp < shortest[length] || cp > 0x10FFFF || surrogate) ? 0 : length;
}

void append_wide(std::wstring& out, char32_t cp) {
    // Above 0xFFFF a 16-bit wchar_t needs a surrogate pair; for example, 0x10000 becomes 0xD800
    // followed by 0xDC00.
    if constexpr (sizeof(wchar_t) == 2) {
        if (cp >= 0x10000) {
            out.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            return;
        }
    }
    out.push_back(static_cast<wchar_t>(cp));
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t length = valid_sequence_length(bytes, i);
        if (length == 0) {
            out.append(kReplacement);
            // Only one byte is skipped, so the following bytes are checked again and each stray
            // continuation byte gets its own replacement.
            ++i;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = valid_sequence_length(bytes, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::optional<std::string> wide_to_utf8(const wchar_t* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    std::string out;
    for (const wchar_t* p = text; *p != 0; ++p) {
        auto unit = static_cast<std::uint32_t>(*p);
        if constexpr (sizeof(wchar_t) == 2) {
            // A low surrogate is valid only right after a high one, and the branch below consumes
            // that case.
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return std::nullopt;
            }
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // At the end of the string p[1] is the terminator, which fails the range test, so
                // reading never goes past it.
                const auto low = static_cast<std::uint32_t>(p[1]);
                if (low < 0xDC00 || low > 0xDFFF) {
                    return std::nullopt;
                }
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                ++p;
            }
        } else if (unit > 0x10FFFF || (unit >= 0xD800 && unit <= 0xDFFF)) {
            return std::nullopt;
        }
        append_code_point(out, static_cast<char32_t>(unit));
    }
    return out;
}

std::wstring utf8_to_wide(std::string_view text) {
    std::wstring out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = valid_sequence_length(text, i);
        if (length == 0) {
            append_wide(out, 0xFFFD);
            ++i;
        } else {
            // decode_sequence runs only on sequences already checked, so the value is at most
            // 0x10FFFF.
            append_wide(out, decode_sequence(text, i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace veltra::hid
