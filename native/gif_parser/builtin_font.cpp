/*
 * Turns the font's JSON text into a table of glyphs: each key maps to eight text rows of exactly
 * eight '0' or '1' characters, each row read as a binary number. load_builtin_font checks the
 * shape of the whole document first, then converts key by key and stops at the first bad glyph.
 * LazyFontTable builds the table from BUILTIN_FONT_JSON on first use and aborts the process if
 * that text does not load.
 */
#include "gif_parser/builtin_font.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <nlohmann/json.hpp>

namespace veltra::gif_parser {
namespace {

using nlohmann::json;

std::unexpected<std::string> format_error(std::string_view description) {
    return std::unexpected("内置字体映射数据格式错误: " + std::string(description));
}

// A row may carry surrounding white space; an all-blank row becomes empty and then fails
// is_bitmap_row.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool is_bitmap_row(std::string_view row) {
    return row.size() == 8 && row.find_first_not_of("01") == std::string_view::npos;
}

// Relies on is_font_shape having passed, so each row is a string and get_ref does not throw. The
// leftmost character becomes the highest bit: "10000001" gives 129.
std::expected<Glyph, std::string> glyph_of(const std::string& key, const json& rows) {
    if (rows.size() != 8) {
        return std::unexpected("字符 " + key + " 的位图行数必须为8行");
    }
    Glyph glyph{};
    for (std::size_t r = 0; r < 8; ++r) {
        const std::string_view row = trimmed(rows[r].get_ref<const std::string&>());
        if (!is_bitmap_row(row)) {
            return std::unexpected("字符 " + key + " 的位图行格式无效: " + std::string(row));
        }
        const auto parsed = std::from_chars(row.data(), row.data() + row.size(), glyph[r], 2);
        if (parsed.ec != std::errc{} || parsed.ptr != row.data() + row.size()) {
            return std::unexpected("解析字符 " + key + " 位图行失败");
        }
    }
    return glyph;
}

// The whole document is checked before any glyph is built, so a wrong type anywhere gets one
// general message instead of a per-key one.
bool is_font_shape(const json& font) {
    if (!font.is_object()) {
        return false;
    }
    for (const auto& [key, rows] : font.items()) {
        if (!rows.is_array()) {
            return false;
        }
        for (const json& row : rows) {
            if (!row.is_string()) {
                return false;
            }
        }
    }
    return true;
}

FontTable build_or_stop() {
    auto table = load_builtin_font(BUILTIN_FONT_JSON);
    if (!table) {
        std::fprintf(stderr, "%s\n", table.error().c_str());
        std::abort();
    }
    return std::move(*table);
}

}  // namespace

std::expected<FontTable, std::string> load_builtin_font(std::string_view font_json) {
    json font;
    try {
        font = json::parse(font_json);
    } catch (const std::exception& failure) {
        return format_error(failure.what());
    }
    if (!is_font_shape(font)) {
        return format_error("expected an object whose values are arrays of texts");
    }
    FontTable table;
    for (const auto& [key, rows] : font.items()) {
        auto glyph = glyph_of(key, rows);
        if (!glyph) {
            return std::unexpected(std::move(glyph.error()));
        }
        table.emplace(key, *glyph);
    }
    return table;
}

const FontTable& LazyFontTable::get() const {
    // The function-local static is built once, on the first call; a load failure aborts inside
    // build_or_stop, so get has no error path.
    static const FontTable table = build_or_stop();
    return table;
}

}  // namespace veltra::gif_parser
