/*
 * Strips Unicode white space from both ends of a string_view, one ASCII byte or one listed
 * multi-byte UTF-8 space at a time. It then uses that trim to clean CPU names and to name display
 * adapters. trim_white_space returns a view into the caller's text, so that text must outlive the
 * result. clean_cpu_name works on its own copy and returns an owned string. name_display_adapter
 * uses ascii_lower and contains for keyword tests that ignore case, but only for ASCII letters.
 */
#include "hardware/text.hpp"

#include <array>
#include "hardware/hardware_info.hpp"

namespace veltra::hardware {
namespace {

// The White_Space characters beyond ASCII, as UTF-8.
constexpr std::array<std::string_view, 17> wide_spaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
    "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F",
};
// Checked only when no entry of wide_spaces matches.
constexpr std::array<std::string_view, 2> more_wide_spaces = {"\u205F", "\u3000"};

bool is_ascii_space(char c) {
    // Covers space and bytes 9 to 13: tab, line feed, vertical tab, form feed and carriage return.
    // Bytes of multi-byte UTF-8 characters lie outside both tests whether char is signed or not.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Returns the byte length, 2 or 3, of the first listed space the test accepts, or 0 if none does.
// Each entry is a whole UTF-8 sequence, so none is a prefix of another and the list order cannot
// change the result.
template <class Test>
std::size_t wide_space_length(Test matches) {
    for (std::string_view space : wide_spaces) {
        if (matches(space)) {
            return space.size();
        }
    }
    for (std::string_view space : more_wide_spaces) {
        if (matches(space)) {
            return space.size();
        }
    }
    return 0;
}

std::size_t leading_space(std::string_view text) {
    // front() and back() need a non-empty view; trim_white_space checks that before every call.
    if (is_ascii_space(text.front())) {
        return 1;
    }
    return wide_space_length([text](std::string_view space) { return text.starts_with(space); });
}

std::size_t trailing_space(std::string_view text) {
    if (is_ascii_space(text.back())) {
        return 1;
    }
    return wide_space_length([text](std::string_view space) { return text.ends_with(space); });
}

void erase_all(std::string& text, std::string_view part) {
    // The search resumes where the erased mark began. Text shifted into place is checked again,
    // but a mark whose first bytes lie before that point is not: "(T(TM)M)" loses the inner "(TM)"
    // and keeps the "(TM)" it forms.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
        text.erase(at, part.size());
    }
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = leading_space(text);
        if (length == 0) {
            break;
        }
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        const std::size_t length = trailing_space(text);
        if (length == 0) {
            break;
        }
        text.remove_suffix(length);
    }
    return text;
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string clean_cpu_name(std::string_view name) {
    std::string cleaned(name);
    for (std::string_view mark : {"(R)", "(TM)", "\u00AE", "\u2122"}) {
        erase_all(cleaned, mark);
    }
    // The trimmed view points into cleaned, so it is copied before cleaned goes out of scope.
    return std::string(trim_white_space(cleaned));
}

AdapterNaming name_display_adapter(std::string_view value) {
    const std::string lower = ascii_lower(value);
    // The blank test uses the untouched value and the keywords use the lowered copy. The first
    // keyword is tested before any vendor keyword, so a name holding it is unknown whatever else
    // it contains. The vendor keywords then match as substrings anywhere, in the order given.
    if (trim_white_space(value).empty() || contains(lower, "microsoft")) {
        return {unknown_device_name, ""};
    }
    if (contains(lower, "nvidia")) {
        return {std::string(value), "NVIDIA"};
    }
    if (contains(lower, "amd") || contains(lower, "radeon")) {
        return {std::string(value), "AMD"};
    }
    return {std::string(value), ""};
}

}  // namespace veltra::hardware
