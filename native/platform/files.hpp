#pragma once
// Reading files and writing paths as text, with the operating system's own
// failure texts.

#include <expected>
#include <filesystem>
#include <string>

namespace veltra::platform {

// The whole content of a file, as bytes.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// A path as UTF-8 text; what cannot be converted becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The program text a ProcessRunner takes for the file at `path`: its UTF-8
// text on Windows, the path's own bytes elsewhere.
std::string program_text(const std::filesystem::path& path);

}  // namespace veltra::platform
