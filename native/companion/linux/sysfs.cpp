/*
 * Reads and parses small kernel files without throwing: a failure becomes an empty optional or an
 * empty vector. read_text underlies read_line and read_integer, and the three parse functions
 * share parse_whole, which trims, allows one leading plus sign and demands that std::from_chars
 * consume every remaining character. numbered and numbered_entries pick names such as "hwmon3" out
 * of a folder and order them by their number.
 */
#include "companion/linux/sysfs.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

namespace veltra::companion::sysfs {

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    // A text made only of blanks gives an empty view.
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// An empty file gives an empty string, not nullopt.
std::optional<std::string> read_text(const std::filesystem::path& file, std::size_t limit) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    // A short last read sets failbit but still reports its bytes through gcount, so the tail is
    // appended; the next gcount of zero ends the loop.
    while (text.size() < limit && in.read(buffer, sizeof buffer).gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    // Kernel files report read errors (EIO, ENODATA) as a failed read.
    if (in.bad()) {
        return std::nullopt;
    }
    // Whole chunks can overshoot: with a limit of 5000, two chunks give 8192 bytes, cut back to
    // 5000.
    if (text.size() > limit) {
        text.resize(limit);
    }
    return text;
}

std::optional<std::string> read_line(const std::filesystem::path& file) {
    const auto text = read_text(file, 64 * 1024);
    if (!text) {
        return std::nullopt;
    }
    // Without a newline find returns npos and substr keeps the whole text.
    const auto line = trim(std::string_view(*text).substr(0, text->find('\n')));
    if (line.empty()) {
        return std::nullopt;
    }
    return std::string(line);
}

template <typename Number>
std::optional<Number> parse_whole(std::string_view text) {
    text = trim(text);
    // std::from_chars rejects a leading '+', so "+5" is parsed as "5".
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    Number value{};
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Trailing text fails the parse: "42 mV" gives nullopt. A '-' fails for the unsigned type.
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
    return parse_whole<std::int64_t>(text);
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    return parse_whole<std::uint64_t>(text);
}

std::optional<double> parse_decimal(std::string_view text) {
    return parse_whole<double>(text);
}

std::optional<std::int64_t> read_integer(const std::filesystem::path& file) {
    const auto text = read_text(file, 4096);
    if (!text) {
        return std::nullopt;
    }
    return parse_integer(*text);
}

std::optional<int> numbered(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix)) {
        return std::nullopt;
    }
    const auto digits = text.substr(prefix.size());
    // The digit check rejects signs and blanks that from_chars would otherwise see; overflow of
    // int still fails below, and "card01" gives 1.
    if (digits.empty() ||
        !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int number = 0;
    const auto [stop, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc()) {
        return std::nullopt;
    }
    return number;
}

std::vector<NumberedEntry> numbered_entries(const std::filesystem::path& folder,
                                            std::string_view prefix) {
    std::vector<NumberedEntry> entries;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) {
        return entries;
    }
    // increment(error) does not throw; an error ends the walk with the entries gathered so far.
    for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            break;
        }
        const auto name = it->path().filename().string();
        if (const auto number = numbered(name, prefix)) {
            entries.push_back({*number, it->path()});
        }
    }
    // Sorting by number puts "hwmon10" after "hwmon2", unlike name order.
    std::ranges::sort(entries, {}, &NumberedEntry::number);
    return entries;
}

// Returns views into `text`, which must outlive them. "a\n\nb\n" gives "a", "", "b": a final
// newline adds no empty line, and carriage returns are kept.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace veltra::companion::sysfs
