/*
 * Converts between UTF-8 text and filesystem paths through char8_t strings, so the native encoding
 * is derived from UTF-8; a conversion that throws yields an empty optional, or "?" when producing
 * text.
 */
#include "gif_parser/utf8_path.hpp"

#include <exception>

namespace veltra::gif_parser {

std::optional<std::filesystem::path> path_from_utf8(std::string_view text) {
    try {
        return std::filesystem::path(
            std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string utf8_of(const std::filesystem::path& path) {
    try {
        const std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    } catch (const std::exception&) {
        return "?";
    }
}

}  // namespace veltra::gif_parser
