/*
 * Resolves a GIF from a built-in animation name or from base64 text and decodes it, using the
 * default matrix size for any side that is not given.
 */
#include "gif_parser/gif_parser.hpp"

#include "gif_parser/base64.hpp"
#include "gif_parser/gif_path.hpp"

namespace veltra::gif_parser {

std::expected<std::vector<GifFrame>, std::string> parse_gif(const platform::AppHandle& app,
                                                            std::string_view gif_path, Size width,
                                                            Size height) {
    auto source = resolve_gif_path(app, gif_path);
    if (!source) {
        return std::unexpected(std::move(source.error()));
    }
    // The opened file source stays alive until decoding returns.
    return decode_gif_frames(**source, width.value_or(DEFAULT_MATRIX_WIDTH),
                             height.value_or(DEFAULT_MATRIX_HEIGHT));
}

std::expected<std::vector<GifFrame>, std::string> parse_gif_from_base64(
    std::string_view base64_data, Size width, Size height) {
    // MemoryGifSource only views these bytes, and they outlive the decode because bytes lasts
    // until the return.
    const auto bytes = decode_base64(base64_data);
    if (!bytes) {
        return std::unexpected("Base64 解码失败: " + bytes.error());
    }
    MemoryGifSource source(*bytes);
    return decode_gif_frames(source, width.value_or(DEFAULT_MATRIX_WIDTH),
                             height.value_or(DEFAULT_MATRIX_HEIGHT));
}

}  // namespace veltra::gif_parser
