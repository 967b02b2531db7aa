/*
 * Turns a requested GIF path into an opened file under the application's resource folder. Only the
 * path's last component is used as the file name, and it is looked up in two folders in turn. The
 * first existing match is made canonical, and a directory is refused before the file is opened.
 */
#include "gif_parser/gif_path.hpp"

#include <cctype>
#include <system_error>
#include <vector>

#include "gif_parser/utf8_path.hpp"

namespace veltra::gif_parser {
namespace {

bool is_separator(char c) {
    // Both separators count on every platform, so "a\\b.gif" and "a/b.gif" give the same name.
    return c == '\\' || c == '/';
}

// "C:2.gif" names 2.gif on drive C.
std::string_view without_drive(std::string_view text) {
    if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]))) {
        return text.substr(2);
    }
    return text;
}

std::vector<std::string_view> components(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Using <= also splits off the part after the last separator. Empty parts and "." are dropped,
    // so "a//./b\\c.gif" gives a, b, c.gif.
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !is_separator(text[end])) {
            ++end;
        }
        const std::string_view part = text.substr(start, end - start);
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts;
}

std::unexpected<std::string> not_found(std::string_view gif_path) {
    return std::unexpected("找不到GIF文件: " + std::string(gif_path));
}

std::unexpected<std::string> cannot_open(std::string_view cause,
                                         const std::filesystem::path& path) {
    return std::unexpected("无法打开GIF文件: " + std::string(cause) + " (路径: " + utf8_of(path) +
                           ")");
}

// The first candidate whose metadata can be read.
std::optional<std::filesystem::path> first_existing(
    const std::array<std::filesystem::path, 2>& candidates) {
    for (const auto& candidate : candidates) {
        std::error_code error;
        // The error_code overload never throws, and an unreadable entry simply counts as missing.
        if (std::filesystem::exists(std::filesystem::status(candidate, error))) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> gif_file_name(std::string_view gif_path) {
    const auto parts = components(without_drive(gif_path));
    // ".." is refused so that the name cannot step out of the images folder. For example,
    // "C:dir/2.gif" gives 2.gif, and "dir/" gives dir.
    if (parts.empty() || parts.back() == "..") {
        return std::nullopt;
    }
    return std::string(parts.back());
}

std::array<std::filesystem::path, 2> gif_candidates(const std::filesystem::path& resource_dir,
                                                    const std::filesystem::path& file_name) {
    // The images folder is tried before resources/images.
    return {resource_dir / "images" / file_name, resource_dir / "resources" / "images" / file_name};
}

std::expected<std::unique_ptr<FileGifSource>, std::string> resolve_gif_path(
    const platform::AppHandle& app, std::string_view gif_path) {
    const auto name = gif_file_name(gif_path);
    if (!name) {
        return std::unexpected(std::string("无效的文件名"));
    }
    const auto resource_dir = app.resource_dir();
    const auto name_path = path_from_utf8(*name);
    // A missing resource folder, or a name that cannot become a path, is reported the same way as
    // a file that does not exist.
    if (!resource_dir || !name_path) {
        return not_found(gif_path);
    }
    const auto chosen = first_existing(gif_candidates(*resource_dir, *name_path));
    if (!chosen) {
        return not_found(gif_path);
    }
    std::error_code error;
    // canonical follows links and fails if the chosen entry has vanished since the existence
    // check.
    const std::filesystem::path canonical = std::filesystem::canonical(*chosen, error);
    if (error) {
        return std::unexpected("无法规范化路径: " + error.message());
    }
    // Opening a folder for reading succeeds on some systems; it is no GIF to open.
    if (std::filesystem::is_directory(canonical, error)) {
        return cannot_open(std::make_error_code(std::errc::is_a_directory).message(), canonical);
    }
    // The source lives on the heap because it cannot be copied and carries its read buffer inline.
    auto source = std::make_unique<FileGifSource>();
    if (auto opened = source->open(canonical); !opened) {
        return cannot_open(opened.error(), canonical);
    }
    return source;
}

}  // namespace veltra::gif_parser
