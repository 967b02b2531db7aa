#pragma once
// Finding and opening a built-in animation by its file name.

#include <array>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gif_parser/gif_decode.hpp"
#include "platform/app_handle.hpp"

namespace veltra::gif_parser {

// The last path component of `gif_path` (separators "\" and "/"); any folders
// are ignored. None for a text without one: empty, or ending in "..".
std::optional<std::string> gif_file_name(std::string_view gif_path);

// Where a built-in animation may lie, in the order they are tried:
// <resource folder>/images, then <resource folder>/resources/images.
std::array<std::filesystem::path, 2> gif_candidates(const std::filesystem::path& resource_dir,
                                                    const std::filesystem::path& file_name);

// The built-in animation that `gif_path` names, opened for reading. Errors:
// "无效的文件名", "找不到GIF文件: " + gif_path, "无法规范化路径: " + cause,
// "无法打开GIF文件: " + cause + " (路径: " + canonical path + ")".
std::expected<std::unique_ptr<FileGifSource>, std::string> resolve_gif_path(
    const platform::AppHandle& app, std::string_view gif_path);

}  // namespace veltra::gif_parser
