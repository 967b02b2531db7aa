#include <algorithm>
#include <vector>

#include "commands/utf8.hpp"
#include "gif_parser/builtin_font.hpp"
#include "gif_parser/gif_parser.hpp"

namespace veltra::gif_parser {
namespace {

constexpr std::uint64_t glyph_width = 8;
constexpr RgbPixel lit = {255, 255, 255};
constexpr RgbPixel dark = {0, 0, 0};

// The glyph of every character of `text` in order; null for one the font lacks.
std::vector<const Glyph*> glyphs_of(std::string_view text, const FontTable& font) {
    std::vector<const Glyph*> glyphs;
    std::size_t position = 0;
    std::string key;
    while (position < text.size()) {
        const auto step = commands::utf8::next_sequence(text, position);
        key.assign(text.substr(position, step.length));
        const auto found = step.valid ? font.find(key) : font.end();
        glyphs.push_back(found != font.end() ? &found->second : nullptr);
        position += step.length;
    }
    return glyphs;
}

}  // namespace

ColourGrid render_text(std::string_view text, Size width_arg, Size height_arg, Size scroll_offset) {
    const std::uint32_t width = width_arg.value_or(DEFAULT_MATRIX_WIDTH);
    const std::uint32_t height = height_arg.value_or(DEFAULT_MATRIX_HEIGHT);
    const std::vector<const Glyph*> glyphs = glyphs_of(text, FONT_TABLE.get());

    // The text is drawn on a canvas at least `width` wide; the window into it
    // starts at the offset, but never so late that it runs past the canvas.
    const std::uint64_t canvas_width = std::max<std::uint64_t>(glyph_width * glyphs.size(), width);
    const std::uint64_t start =
        std::min<std::uint64_t>(canvas_width - width, scroll_offset.value_or(0));

    ColourGrid grid;
    grid.reserve(std::size_t{width} * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint64_t column = start + x;
            const std::uint64_t index = column / glyph_width;
            const Glyph* glyph = index < glyphs.size() ? glyphs[index] : nullptr;
            const auto bit = static_cast<unsigned>(7 - column % glyph_width);
            const bool on = glyph != nullptr && y < 8 && ((*glyph)[y] >> bit & 1u) != 0;
            grid.push_back(on ? lit : dark);
        }
    }
    return grid;
}

}  // namespace veltra::gif_parser
