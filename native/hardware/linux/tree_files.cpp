/*
 * Reads the small text files and folder listings of a procfs/sysfs-style tree, and each helper
 * builds on the one before it. read_file returns the raw bytes or the system's error text.
 * read_value keeps the trimmed first line and turns any failure into an empty string. read_hex and
 * read_hex_id parse that line and turn anything they cannot parse into nothing. sorted_entries
 * lists a folder in natural order through natural_less, listing_error says why a folder cannot be
 * listed, and link_target_name gives the last part of a link's target; every call reads the file
 * system again.
 */
#include "hardware/linux/tree_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "hardware/text.hpp"

namespace veltra::hardware::linux_tree {
namespace {

// Lets unique_ptr close the stream on every return, including both error returns in read_file.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Compares runs of digits by their value, everything else byte by byte.
bool natural_less(const std::string& left, const std::string& right) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < left.size() && j < right.size()) {
        // When both sides stand at a digit, the whole runs are compared: a shorter run is a
        // smaller number, and runs of equal length compare as text. For "card2" and "card10" the
        // runs "2" and "10" differ in length, so card2 comes first.
        if (is_digit(left[i]) && is_digit(right[j])) {
            const std::size_t i_end = left.find_first_not_of("0123456789", i);
            const std::size_t j_end = right.find_first_not_of("0123456789", j);
            const std::string a = left.substr(i, i_end - i);
            const std::string b = right.substr(j, j_end - j);
            if (a != b) {
                return a.size() != b.size() ? a.size() < b.size() : a < b;
            }
            // find_first_not_of gives npos when the run reaches the end, so the index is clamped
            // to the size, which ends the loop.
            i = std::min(i_end, left.size());
            j = std::min(j_end, right.size());
            continue;
        }
        if (left[i] != right[j]) {
            return left[i] < right[j];
        }
        ++i;
        ++j;
    }
    // One side is used up, so the one with fewer characters left is smaller. A prefix sorts first
    // and equal strings give false, which keeps the strict ordering std::sort needs.
    return left.size() - i < right.size() - j;
}

}  // namespace

std::expected<std::string, std::string> read_file(const fs::path& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return std::unexpected(std::system_category().message(errno));
    }
    std::string content;
    char buffer[4096];
    // fread returns 0 both at the end and on a read error; ferror below tells the two apart.
    while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, file.get())) {
        content.append(buffer, count);
    }
    if (std::ferror(file.get())) {
        return std::unexpected(std::system_category().message(errno));
    }
    return content;
}

std::string read_value(const fs::path& path) {
    auto content = read_file(path);
    if (!content) {
        return {};
    }
    const std::string_view text(*content);
    // With no newline, find gives npos and substr keeps the whole text.
    return std::string(trim_white_space(text.substr(0, text.find('\n'))));
}

std::optional<std::uint32_t> read_hex(const fs::path& path) {
    std::string value = read_value(path);
    // The prefix is optional: "1003" and "0x1003" both give 0x1003.
    if (value.starts_with("0x") || value.starts_with("0X")) {
        value.erase(0, 2);
    }
    std::uint32_t number = 0;
    const auto [end, error] =
        std::from_chars(value.data(), value.data() + value.size(), number, 16);
    // Rejects an unreadable file or a bare "0x" (both empty here), text left after the digits, and
    // values beyond 32 bits, which from_chars reports as out of range.
    if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
        return std::nullopt;
    }
    return number;
}

std::optional<std::uint16_t> read_hex_id(const fs::path& path) {
    const auto number = read_hex(path);
    // Values above 16 bits give nothing instead of being cut: 0x10000 is rejected, not read as 0.
    if (!number || *number > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*number);
}

std::vector<fs::path> sorted_entries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    // An error on opening or on any step ends the loop, and entries gathered before it are kept.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    // Only the file name is compared, so entries of one folder order as "card2" before "card10".
    std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        return natural_less(a.filename().string(), b.filename().string());
    });
    return entries;
}

std::error_code listing_error(const fs::path& folder) {
    std::error_code error;
    // The iterator is built only for the error it sets, then dropped.
    fs::directory_iterator listing(folder, error);
    return error;
}

std::string link_target_name(const fs::path& link) {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    // A path that is not a link or cannot be read gives an empty name. For a target
    // "../../../bus/pci/drivers/nvidia" the answer is "nvidia".
    return error ? std::string() : target.filename().string();
}

}  // namespace veltra::hardware::linux_tree
