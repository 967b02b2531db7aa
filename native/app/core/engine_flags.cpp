/*
 * Appends required engine switches to the user's engine settings, either to the flags text or to
 * the command line after the separator, without repeating a switch the user already gave. words_of
 * splits the text at blanks outside double quotes; switch_name reduces each word to a lower-case
 * name without dashes or value; missing_switches compares those names and returns the wanted
 * switches not yet named. Both merge functions keep the user's words as they are and only add at
 * the end.
 */
#include "app/core/engine_flags.hpp"

#include <algorithm>

namespace veltra::app {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The words of a flags text, split at blanks outside double quotes.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = std::string_view::npos;
    bool quoted = false;
    // The loop runs one step past the end so the last word is closed without a trailing blank.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        // A quote toggles the state but stays in the word: a="x y" is one word.
        if (!end && text[i] == '"') {
            quoted = !quoted;
        }
        if (end || (is_blank(text[i]) && !quoted)) {
            if (start != std::string_view::npos) {
                words.push_back(text.substr(start, i - start));
                start = std::string_view::npos;
            }
        } else if (start == std::string_view::npos) {
            start = i;
        }
    }
    return words;
}

// "--Name=value" and "-name" both name "name"; a word without dashes is no switch.
std::string switch_name(std::string_view word) {
    // find_first_not_of gives npos for a word of dashes only; min clamps that to the length, so
    // "--" gives 2 dashes and an empty name.
    const std::size_t dashes = std::min(word.find_first_not_of('-'), word.size());
    // No dash (a value such as "foo") or three or more ("---x") gives the empty name, which counts
    // as no switch.
    if (dashes == 0 || dashes > 2) {
        return {};
    }
    std::string_view name = word.substr(dashes);
    // "--Disable-Foo=1" becomes "Disable-Foo" here and "disable-foo" after folding.
    name = name.substr(0, name.find('='));
    std::string folded(name);
    std::ranges::transform(folded, folded.begin(), lower);
    return folded;
}

// The switches of `wanted` that none of the user's words names, each once.
template <typename Words>
std::vector<std::string_view> missing_switches(const Words& given,
                                               std::span<const std::string_view> wanted) {
    std::vector<std::string> names;
    for (std::string_view word : given) {
        if (std::string name = switch_name(word); !name.empty()) {
            names.push_back(std::move(name));
        }
    }
    std::vector<std::string_view> missing;
    for (std::string_view wanted_switch : wanted) {
        std::string name = switch_name(wanted_switch);
        if (std::ranges::find(names, name) == names.end()) {
            missing.push_back(wanted_switch);
            // The wanted name is recorded too, so a duplicate later in `wanted` is not appended
            // twice.
            names.push_back(std::move(name));
        }
    }
    return missing;
}

}  // namespace

std::string merge_engine_flags(std::string_view user_flags,
                               std::span<const std::string_view> switches) {
    std::string merged(user_flags);
    // Trailing blanks are cut so each added switch follows after exactly one space.
    while (!merged.empty() && is_blank(merged.back())) {
        merged.pop_back();
    }
    for (std::string_view missing : missing_switches(words_of(user_flags), switches)) {
        // An empty user text gets no leading space.
        if (!merged.empty()) {
            merged += ' ';
        }
        merged += missing;
    }
    return merged;
}

std::vector<std::string> merge_engine_arguments(std::span<const std::string> arguments,
                                                std::span<const std::string_view> switches) {
    std::vector<std::string> merged(arguments.begin(), arguments.end());
    // Only words after the separator count as the user's engine switches; words before it belong
    // to the program.
    const auto separator = std::ranges::find(arguments, kEngineArgumentsSeparator);
    const std::span<const std::string> engine_words =
        separator == arguments.end() ? std::span<const std::string>{}
                                     : std::span(separator + 1, arguments.end());
    const std::vector<std::string_view> missing = missing_switches(engine_words, switches);
    // The separator is added only when something follows it; a command line that already has every
    // switch is returned unchanged.
    if (!missing.empty() && separator == arguments.end()) {
        merged.emplace_back(kEngineArgumentsSeparator);
    }
    merged.insert(merged.end(), missing.begin(), missing.end());
    return merged;
}

}  // namespace veltra::app
