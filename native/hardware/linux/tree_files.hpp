#pragma once
// Reading the small text files of procfs and sysfs below a root folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace veltra::hardware::linux_tree {

namespace fs = std::filesystem;

// The whole file, or the system's error text.
std::expected<std::string, std::string> read_file(const fs::path& path);

// The file's first line without white space at its ends; empty when unreadable.
std::string read_value(const fs::path& path);

// A hexadecimal number such as "0x1003"; nothing when unreadable or not a number.
std::optional<std::uint32_t> read_hex(const fs::path& path);
// The same for a 16-bit id such as "0x10de".
std::optional<std::uint16_t> read_hex_id(const fs::path& path);

// The folder's entries ordered by name, with numbers compared by value
// ("card2" before "card10"); empty when the folder cannot be read.
std::vector<fs::path> sorted_entries(const fs::path& folder);

// Why the folder cannot be listed; no error when it can.
std::error_code listing_error(const fs::path& folder);

// The last part of the target of a symbolic link, empty when it is none.
std::string link_target_name(const fs::path& link);

}  // namespace veltra::hardware::linux_tree
