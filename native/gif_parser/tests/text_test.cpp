// The built-in font and `render_text`: glyphs, widths, the scroll window,
// characters outside the font, and the loader's checks of a font text.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "gif_parser/builtin_font.hpp"
#include "gif_parser/gif_parser.hpp"
#include "gif_parser/tests/pixel_text.hpp"

namespace veltra::gif_parser {
namespace {

using testing::rows_of;

// Renders text and turns it into rows of '#' and '.', so a failing comparison shows the picture.
// The 40 × 8 defaults match the size used when no width or height is given: 320 pixels, as a later
// test shows.
std::vector<std::string> rendered(std::string_view text, std::uint32_t width = 40,
                                  std::uint32_t height = 8, Size offset = {}) {
    return rows_of(render_text(text, width, height, offset), width);
}

// Columns [first, first + count) of each row.
std::vector<std::string> columns(const std::vector<std::string>& rows, std::size_t first,
                                 std::size_t count) {
    // substr clips at the end of the row, so a range that runs past the row's width yields shorter
    // strings.
    std::vector<std::string> out;
    for (const std::string& row : rows) {
        out.push_back(row.substr(first, count));
    }
    return out;
}

// The 62 letters and digits plus 33 symbols in the text below make 95 glyphs, and "°" makes the
// 96th, so every key in the table is checked.
TEST(BuiltinFont, HasTheNinetySixGlyphs) {
    const FontTable& font = FONT_TABLE.get();
    EXPECT_EQ(font.size(), 96u);
    const std::string ascii =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
        " .,:!?-+_=*/\\|<>()[]{}@#$%&^~`'\";";
    for (const char c : ascii) {
        EXPECT_TRUE(font.contains(std::string(1, c))) << c;
    }
    EXPECT_TRUE(font.contains("°"));
}

// Bit 7 is column 0: for example, 0x18 (00011000) lights columns 3 and 4, the peak of "A". Keys
// are UTF-8 texts, so "°" is a multi-byte key.
TEST(BuiltinFont, GlyphRowsAreBytesWithTheLeftmostColumnHighest) {
    struct Case {
        std::string key;
        Glyph rows;
    };
    const std::vector<Case> cases = {
        {"A", {0x18, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x00}},
        {"0", {0x3C, 0x66, 0x6E, 0x76, 0x72, 0x66, 0x3C, 0x00}},
        {"g", {0x00, 0x00, 0x3E, 0x66, 0x66, 0x3E, 0x06, 0x3C}},
        {"#", {0x66, 0xFF, 0x66, 0x66, 0xFF, 0x66, 0x00, 0x00}},
        {"\\", {0x00, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x00, 0x00}},
        {"\"", {0x66, 0x66, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"°", {0x18, 0x66, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {" ", {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FONT_TABLE.get().at(c.key), c.rows) << c.key;
    }
    // "|" and "l" share one bitmap.
    EXPECT_EQ(FONT_TABLE.get().at("|"), FONT_TABLE.get().at("l"));
}

// Eight threads each record the table's address; all must match the address the main thread gets,
// so every caller shares one instance.
TEST(BuiltinFont, IsBuiltOnceForAllThreads) {
    std::vector<const FontTable*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &FONT_TABLE.get(); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const FontTable* table : seen) {
        EXPECT_EQ(table, &FONT_TABLE.get());
    }
}

// Messages are compared exactly, so any change to the loader's wording must be reflected here;
// three cases share one shape message.
TEST(FontLoader, RefusesMalformedFontTexts) {
    const std::string eight = R"("0","0","0","0","0","0","0","0")";
    struct Case {
        std::string what;
        std::string json;
        std::string error;
    };
    const std::string shape_error =
        "内置字体映射数据格式错误: expected an object whose values are arrays of texts";
    const std::vector<Case> cases = {
        {"not an object", "[]", shape_error},
        {"rows not an array", R"({"A": "00011000"})", shape_error},
        {"a row not a text", R"({"A": [0,0,0,0,0,0,0,0]})", shape_error},
        {"seven rows",
         R"({"A": ["00000000","00000000","00000000","00000000","00000000","00000000","00000000"]})",
         "字符 A 的位图行数必须为8行"},
        {"a short row",
         R"({"B": ["0000000","00000000","00000000","00000000","00000000","00000000","00000000","00000000"]})",
         "字符 B 的位图行格式无效: 0000000"},
        {"a row with another digit",
         R"({"C": ["00000000","00000002","00000000","00000000","00000000","00000000","00000000","00000000"]})",
         "字符 C 的位图行格式无效: 00000002"},
        {"a blank inside a row",
         R"({"D": ["0000 0000","00000000","00000000","00000000","00000000","00000000","00000000","00000000"]})",
         "字符 D 的位图行格式无效: 0000 0000"},
    };
    for (const Case& c : cases) {
        const auto table = load_builtin_font(c.json);
        ASSERT_FALSE(table.has_value()) << c.what;
        EXPECT_EQ(table.error(), c.error) << c.what;
    }
    // Text that is not valid JSON is checked by prefix only, because the parser's own message
    // follows the prefix.
    const auto not_json = load_builtin_font("{\"A\": [");
    ASSERT_FALSE(not_json.has_value());
    EXPECT_TRUE(not_json.error().starts_with("内置字体映射数据格式错误: ")) << not_json.error();
}

// Spaces and a tab around a row are trimmed before the row is read as binary: "10000001" gives
// 0x81 and "11111111" gives 0xFF.
TEST(FontLoader, TrimsRowsAndReadsThemAsBinary) {
    const auto table = load_builtin_font(
        R"({"x": [" 10000001 ","\t00011000","00000000","00000000","00000000","00000000","00000000","11111111"]})");
    ASSERT_TRUE(table.has_value()) << table.error();
    EXPECT_EQ(table->at("x"), (Glyph{0x81, 0x18, 0, 0, 0, 0, 0, 0xFF}));
}

// "H" fills columns 0 to 7 and "i" fills columns 8 to 15; the 24 columns after them stay dark.
TEST(RenderText, TwoLettersFillTheFirstSixteenColumns) {
    const std::string blank(24, '.');
    EXPECT_EQ(rendered("Hi"), (std::vector<std::string>{
                                  ".##..##....##..." + blank,
                                  ".##..##........." + blank,
                                  ".##..##....##..." + blank,
                                  ".######....##..." + blank,
                                  ".##..##....##..." + blank,
                                  ".##..##....##..." + blank,
                                  ".##..##....##..." + blank,
                                  "................" + blank,
                              }));
}

// Absent sizes give the 40 × 8 default, which is 320 pixels; with no glyphs every pixel is black.
// Rendered pixels are only ever pure white or pure black.
TEST(RenderText, EmptyTextIsBlackAndPixelsAreWhiteOrBlack) {
    EXPECT_EQ(render_text("", {}, {}, {}), ColourGrid(320, RgbPixel{0, 0, 0}));
    for (const RgbPixel& pixel : render_text("Wg°#", {}, {}, {})) {
        EXPECT_TRUE(pixel == (RgbPixel{0, 0, 0}) || pixel == (RgbPixel{255, 255, 255}));
    }
}

TEST(RenderText, TheScrollWindowNeverRunsPastTheText) {
    // Six characters make a 48-column canvas: the window starts at 8 at most.
    const std::vector<std::string> canvas = rendered("ABCDEF", 48);
    struct Case {
        std::uint32_t offset;
        std::size_t start;
    };
    // Offsets of 20 and of the largest 32-bit value both clamp to 48 − 40 = 8.
    const std::vector<Case> cases = {{0, 0}, {1, 1}, {8, 8}, {20, 8}, {4294967295u, 8}};
    for (const Case& c : cases) {
        EXPECT_EQ(rendered("ABCDEF", 40, 8, c.offset), columns(canvas, c.start, 40))
            << "offset " << c.offset;
    }
    // A text that fits never moves.
    EXPECT_EQ(rendered("AB", 40, 8, 5), rendered("AB"));
}

// A character the font lacks still takes one 8-column slot per character, not one per byte: 中 is
// three bytes, the emoji four and é two.
TEST(RenderText, CharactersOutsideTheFontLeaveAGapOfEightColumns) {
    const std::vector<std::string> a = columns(rendered("A"), 0, 8);
    const std::vector<std::string> b = columns(rendered("B"), 0, 8);
    const std::vector<std::string> gap(8, std::string(8, '.'));
    // The literal is split after "\xA9" because "B" is a hex digit and would otherwise be read as
    // part of the escape.
    for (const std::string text : {"A中B", "A😀B",
                                   "A\xC3\xA9"
                                   "B"}) {
        const auto rows = rendered(text);
        EXPECT_EQ(columns(rows, 0, 8), a) << text;
        EXPECT_EQ(columns(rows, 8, 8), gap) << text;
        EXPECT_EQ(columns(rows, 16, 8), b) << text;
    }
}

// Case matters, and blanks are drawn rather than trimmed.
TEST(RenderText, TextIsUsedAsGiven) {
    EXPECT_NE(rendered("a"), rendered("A"));
    // Leading and trailing spaces count: " A " is 24 columns wide.
    EXPECT_EQ(columns(rendered(" A ", 8, 8, 8), 0, 8), columns(rendered("A"), 0, 8));
    // " A " is 24 columns wide, so an offset of 100 clamps to 16; the window then shows only the
    // trailing blank, which is all dark.
    EXPECT_EQ(rendered(" A ", 8, 8, 100), std::vector<std::string>(8, std::string(8, '.')));
}

// Height 4 keeps the first four glyph rows; height 10 adds two dark rows, because glyphs have only
// eight rows; a zero width or height gives no pixels.
TEST(RenderText, HeightCutsOrPadsTheGlyphRows) {
    const std::vector<std::string> full = rendered("E");
    EXPECT_EQ(rendered("E", 40, 4), std::vector<std::string>(full.begin(), full.begin() + 4));
    std::vector<std::string> padded = full;
    padded.insert(padded.end(), 2, std::string(40, '.'));
    EXPECT_EQ(rendered("E", 40, 10), padded);
    EXPECT_TRUE(render_text("E", 0, 8, {}).empty());
    EXPECT_TRUE(render_text("E", 40, 0, {}).empty());
}

}  // namespace
}  // namespace veltra::gif_parser
