/*
 * Builds the entry page with a Content-Security-Policy meta element spliced in. The policy is
 * attribute-escaped, then the insertion point is taken as the end of the first head tag, else of
 * the html tag, else of the doctype, else the very start. end_of_first_tag visits each '<', skips
 * comments whole, matches the name case-insensitively and demands a character that ends the name;
 * tag_end then walks to the closing '>' outside quotes. An unclosed comment or tag yields no
 * position, which sends the search on to the next tag name.
 */
#include "app/core/csp_meta.hpp"

#include <cctype>
#include <optional>

namespace veltra::app {
namespace {

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view word) {
    // Precondition: at is at most text.size(); the only caller passes one past a '<', so the
    // subtraction stays in range. Only `text` is folded, so `word` must already be lower case.
    if (text.size() - at < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (lower(text[at + i]) != word[i]) {
            return false;
        }
    }
    return true;
}

bool ends_tag_name(std::string_view text, std::size_t at) {
    // A name that runs to the end of the text is no tag, e.g. a page ending in "<head".
    if (at >= text.size()) {
        return false;
    }
    const char c = text[at];
    return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The position just past the '>' that closes the tag starting at `at`,
// stepping over quoted attribute values.
std::optional<std::size_t> tag_end(std::string_view html, std::size_t at) {
    char quote = 0;
    for (std::size_t i = at; i < html.size(); ++i) {
        const char c = html[i];
        if (quote != 0) {
            // Inside quotes only the same quote ends the value, so in title="a>b" the '>' does not
            // close the tag.
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::nullopt;
}

// The end of the first tag named `name` (given in lower case), ignoring
// comments; `<header>` does not count as `<head>`.
std::optional<std::size_t> end_of_first_tag(std::string_view html, std::string_view name) {
    std::size_t at = 0;
    while ((at = html.find('<', at)) != std::string_view::npos) {
        // compare stops at the text's end, so a tail shorter than four characters simply does not
        // match.
        if (html.compare(at, 4, "<!--") == 0) {
            const std::size_t close = html.find("-->", at + 4);
            if (close == std::string_view::npos) {
                // An unclosed comment hides the rest of the page, so no tag after it counts.
                return std::nullopt;
            }
            at = close + 3;
            continue;
        }
        // "<header>" has 'e' after "head", which ends_tag_name rejects, so the scan moves on;
        // "<HEAD lang=x>" matches.
        if (starts_with_nocase(html, at + 1, name) && ends_tag_name(html, at + 1 + name.size())) {
            return tag_end(html, at);
        }
        ++at;
    }
    return std::nullopt;
}

std::string escape_attribute(std::string_view value) {
    std::string escaped;
    escaped.reserve(value.size());
    for (char c : value) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

}  // namespace

std::string inject_csp_meta(std::string_view html, std::string_view policy) {
    // Escaping the quote keeps a policy containing '"' inside the content attribute; escaping '&'
    // keeps existing entities from being read as such.
    const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                             escape_attribute(policy) + "\">";
    std::optional<std::size_t> at = end_of_first_tag(html, "head");
    if (!at) {
        at = end_of_first_tag(html, "html");
    }
    if (!at) {
        at = end_of_first_tag(html, "!doctype");
    }
    // With none of the three tags found the element goes first, at position 0.
    const std::size_t position = at.value_or(0);
    std::string page;
    page.reserve(html.size() + meta.size());
    // For "<html><head><title>" the element lands right after "<head>", ahead of the title.
    page.append(html.substr(0, position)).append(meta).append(html.substr(position));
    return page;
}

}  // namespace veltra::app
