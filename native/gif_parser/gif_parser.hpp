#pragma once
// What the matrix commands compute: GIF frames, a still picture and a line of
// text, each as pixel grids of the requested size (40 × 8 when not given).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gif_parser/gif_decode.hpp"
#include "gif_parser/picture.hpp"
#include "platform/app_handle.hpp"

namespace veltra::gif_parser {

using Size = std::optional<std::uint32_t>;

// The built-in animation named by `gif_path` (its file name alone counts).
std::expected<std::vector<GifFrame>, std::string> parse_gif(const platform::AppHandle& app,
                                                            std::string_view gif_path, Size width,
                                                            Size height);

// An uploaded GIF, as standard base64.
std::expected<std::vector<GifFrame>, std::string> parse_gif_from_base64(
    std::string_view base64_data, Size width, Size height);

// A still picture from a path, a data URL or bare base64 (see image_decode.hpp).
std::expected<ColourGrid, std::string> parse_image(std::string_view image_path, Size width,
                                                   Size height);

// `text` in the built-in font, white on black, from column `scroll_offset` on
// (clamped so that the window never runs past the end of the text).
ColourGrid render_text(std::string_view text, Size width, Size height, Size scroll_offset);

}  // namespace veltra::gif_parser
