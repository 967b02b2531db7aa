#pragma once
// Small readers for /proc and /sys files. None of them throws: a file that is
// missing, unreadable or not what was expected gives an empty optional.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::companion::sysfs {

std::string_view trim(std::string_view text);

// The whole file, at most `limit` bytes of it.
std::optional<std::string> read_text(const std::filesystem::path& file,
                                     std::size_t limit = 4 * 1024 * 1024);
// The first line, trimmed; empty lines count as missing.
std::optional<std::string> read_line(const std::filesystem::path& file);
// A file that holds one decimal integer (surrounding blanks allowed).
std::optional<std::int64_t> read_integer(const std::filesystem::path& file);

std::optional<std::int64_t> parse_integer(std::string_view text);
std::optional<std::uint64_t> parse_unsigned(std::string_view text);
std::optional<double> parse_decimal(std::string_view text);

// `text` is `prefix` followed by nothing but decimal digits: those as a number.
std::optional<int> numbered(std::string_view text, std::string_view prefix);

struct NumberedEntry {
    int number = 0;
    std::filesystem::path path;
};

// The entries of `folder` named `prefix` followed by a number, by that number.
std::vector<NumberedEntry> numbered_entries(const std::filesystem::path& folder,
                                            std::string_view prefix);

std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace veltra::companion::sysfs
