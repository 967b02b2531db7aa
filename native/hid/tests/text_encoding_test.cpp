/*
 * Checks the UTF-8 helpers against fixed byte strings: repairing invalid sequences, converting
 * wide strings that may be null or broken, and round trips through wide text on either wchar_t
 * width.
 */
#include "hid/text_encoding.hpp"

#include <gtest/gtest.h>

namespace veltra::hid {
namespace {

TEST(TextEncodingTest, InvalidSequencesBecomeReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"/dev/hidraw0", "/dev/hidraw0"},
        {"\xE8\xAE\xBE\xE5\xA4\x87", "\xE8\xAE\xBE\xE5\xA4\x87"},  // 设备
        {"a\xFFz", "a" + r + "z"},
        {"\xC3", r},                               // cut short
        {"\xC0\xAF", r + r},                       // overlong
        {"\xED\xA0\x80", r + r + r},               // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},       // above U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // four bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_valid_utf8(c.bytes), c.text);
        // A byte string counts as valid exactly when repairing it changes nothing.
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text);
    }
}

TEST(TextEncodingTest, WideTextIsNoneWhenMissingOrInvalid) {
    EXPECT_EQ(wide_to_utf8(nullptr), std::nullopt);
    // An empty wide string is valid text and must give an empty string, not none.
    EXPECT_EQ(wide_to_utf8(L""), std::optional<std::string>(""));
    EXPECT_EQ(wide_to_utf8(L"AB\u00e9\u8bbe"),
              std::optional<std::string>("AB\xC3\xA9\xE8\xAE\xBE"));
    // A low surrogate with nothing before it must be rejected on both wchar_t widths.
    const wchar_t lone_surrogate[] = {L'A', static_cast<wchar_t>(0xDC00), 0};
    EXPECT_EQ(wide_to_utf8(lone_surrogate), std::nullopt);
}

TEST(TextEncodingTest, Utf8TextRoundTripsThroughWideText) {
    for (const std::string text :
         {"", "SIM4702", "\xE8\xAE\xBE\xE5\xA4\x87-\xC3\xA9", "\xF0\x9F\x98\x80"}) {
        const std::wstring wide = utf8_to_wide(text);
        EXPECT_EQ(wide_to_utf8(wide.c_str()), std::optional<std::string>(text));
    }
    // The stray byte turns into one replacement unit while the rest converts normally.
    EXPECT_EQ(utf8_to_wide("a\xFF"), std::wstring(L"a\uFFFD"));
    // A four-byte sequence takes two wide units where wchar_t is 16 bits and one where it is 32.
    EXPECT_EQ(utf8_to_wide("\xF0\x9F\x98\x80").size(), sizeof(wchar_t) == 2 ? 2u : 1u);
}

}  // namespace
}  // namespace veltra::hid
