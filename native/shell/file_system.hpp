#pragma once
// Small file helpers whose failures carry the operating system's own text.

#include <expected>
#include <filesystem>
#include <string>

namespace veltra::shell {

// The cause given when the folders port cannot tell the running program's path.
inline constexpr const char* no_executable_path_text =
    "the path of the running program is not available";

// The whole content of a file, as bytes.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// A path as UTF-8 text; what cannot be converted becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace veltra::shell
