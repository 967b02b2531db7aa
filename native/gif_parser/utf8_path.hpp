#pragma once
// Paths from and to the UTF-8 texts that commands carry (on Windows the
// file system's names are UTF-16; a plain narrow conversion would use the
// ANSI code page).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltra::gif_parser {

// Empty when the text cannot name a path on this system.
std::optional<std::filesystem::path> path_from_utf8(std::string_view text);

std::string utf8_of(const std::filesystem::path& path);

}  // namespace veltra::gif_parser
