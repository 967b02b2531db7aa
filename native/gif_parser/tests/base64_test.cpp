// Strict standard base64: what decodes, and the faults that are refused with
// their place named.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gif_parser/base64.hpp"

namespace veltra::gif_parser {
namespace {

// Each case pairs canonical text with the exact bytes it must decode to. The empty text gives no
// bytes, one or two '=' mark a last group of one or two bytes, and "+/+/" covers both
// non-alphanumeric symbols. The "AAEC/w==" bytes use the sized string constructor so that the
// leading zero byte is kept.
TEST(Base64, CanonicalTextDecodes) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYmFy", "foobar"},
        {"+/+/", "\xFB\xFF\xBF"},
        {"AAEC/w==", std::string("\x00\x01\x02\xFF", 4)},
    };
    for (const Case& c : cases) {
        const auto decoded = decode_base64(c.text);
        // The streamed message is built only when the assertion fails, so error() is read only
        // from a failed result, and ASSERT returns before the next line dereferences it.
        ASSERT_TRUE(decoded.has_value()) << c.text << ": " << decoded.error();
        // The bytes are compared as a string, so a mismatch prints both sides as text.
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.bytes) << c.text;
    }
}

// Each case names the fault, the input and the whole expected message. Length is judged first: a
// line break or space in "Zm9vYmFy" makes 9 symbols, which is refused as a length fault. Only at a
// multiple of 4, as in the 8 bytes of "Zm9\nYmFy", is the bad byte found and named at its offset
// (3).
TEST(Base64, FaultsAreRefusedWithTheirPlace) {
    struct Case {
        std::string what;
        std::string text;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"padding left out", "Zm8",
         "invalid length 3: canonical base64 comes in groups of 4 "
         "symbols (padding with '=')"},
        {"a line break", "Zm9v\nYmFy",
         "invalid length 9: canonical base64 comes in groups of 4 "
         "symbols (padding with '=')"},
        {"a line break in a whole group", "Zm9\nYmFy", "invalid symbol byte 0x0A at offset 3"},
        {"a data-URL prefix", "data:image/gif;base64,R0lGOD", "invalid symbol ':' at offset 4"},
        {"URL-safe symbols", "Zm-_", "invalid symbol '-' at offset 2"},
        {"padding inside", "Zg==Zm8=", "invalid symbol '=' at offset 2"},
        {"three padding signs", "Z===", "invalid padding: 3 '=' at offset 1"},
        {"unused bits set after two symbols", "Zh==",
         "invalid last symbol 'h' at offset 1: "
         "its unused bits are not zero"},
        {"unused bits set after three symbols",
         "Zm9=", "invalid last symbol '9' at offset 2: its unused bits are not zero"},
        {"a space", "Zm9v YmFy",
         "invalid length 9: canonical base64 comes in groups of 4 "
         "symbols (padding with '=')"},
        {"a non-ASCII byte", "Zm\xC3\xA9", "invalid symbol byte 0xC3 at offset 2"},
    };
    for (const Case& c : cases) {
        const auto decoded = decode_base64(c.text);
        // ASSERT_FALSE ends this case before error() could be read from a success.
        ASSERT_FALSE(decoded.has_value()) << c.what;
        EXPECT_EQ(decoded.error(), c.cause) << c.what;
    }
}

}  // namespace
}  // namespace veltra::gif_parser
