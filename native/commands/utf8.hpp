#pragma once
// UTF-8 well-formedness, shared by the encoder (which replaces ill-formed
// bytes) and the argument decoder (which rejects them).

#include <cstddef>
#include <string>
#include <string_view>

namespace veltra::commands::utf8 {

inline constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

struct Step {
    std::size_t length;  // bytes taken: the whole sequence, or its maximal ill-formed part
    bool valid;
};

// Looks at the sequence starting at `pos` (which must be inside `text`). An
// ill-formed sequence is taken as its maximal subpart, so each one becomes a
// single replacement character, the way browsers decode.
constexpr Step next_sequence(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        return {1, true};
    }
    std::size_t trailing = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
    } else if (lead == 0xE0) {
        trailing = 2;
        low = 0xA0;
    } else if (lead == 0xED) {
        trailing = 2;
        high = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        trailing = 2;
    } else if (lead == 0xF0) {
        trailing = 3;
        low = 0x90;
    } else if (lead == 0xF4) {
        trailing = 3;
        high = 0x8F;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        trailing = 3;
    } else {
        return {1, false};
    }
    for (std::size_t i = 1; i <= trailing; ++i) {
        if (pos + i >= text.size()) {
            return {i, false};
        }
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if (byte < low || byte > high) {
            return {i, false};
        }
        low = 0x80;
        high = 0xBF;
    }
    return {trailing + 1, true};
}

constexpr bool is_valid(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Step step = next_sequence(text, pos);
        if (!step.valid) {
            return false;
        }
        pos += step.length;
    }
    return true;
}

// `text` with every ill-formed part replaced by U+FFFD.
inline std::string replace_invalid(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Step step = next_sequence(text, pos);
        if (step.valid) {
            out.append(text.substr(pos, step.length));
        } else {
            out.append(replacement_character);
        }
        pos += step.length;
    }
    return out;
}

}  // namespace veltra::commands::utf8
