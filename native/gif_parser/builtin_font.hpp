#pragma once
// The built-in 8 × 8 font: its embedded JSON text and FONT_TABLE, the map
// built from it once, on first use, and only read afterwards.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>

namespace veltra::gif_parser {

// Eight row bytes from top to bottom; bit 7 is the leftmost column.
using Glyph = std::array<std::uint8_t, 8>;
// Keyed by the character's UTF-8 text.
using FontTable = std::unordered_map<std::string, Glyph>;

// A JSON object with one member per glyph: the key one character, the value
// eight strings of eight "0" or "1".
extern const std::string_view BUILTIN_FONT_JSON;

// The table of a font text, or the message of its first fault.
std::expected<FontTable, std::string> load_builtin_font(std::string_view font_json);

// FONT_TABLE.get() builds the table from BUILTIN_FONT_JSON the first time
// (later callers wait for it) and returns it read-only. A fault in the
// embedded font stops the process.
class LazyFontTable {
  public:
    const FontTable& get() const;
};

inline constexpr LazyFontTable FONT_TABLE{};

}  // namespace veltra::gif_parser
