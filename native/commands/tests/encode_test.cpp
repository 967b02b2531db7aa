/*
 * Checks that encode turns values into JSON text. Floats get the shortest text that reads back,
 * non-finite numbers and empty values become null, and integers keep their full range. Strings get
 * only the escapes JSON requires, with ill-formed UTF-8 replaced. Sequences and tuples become
 * arrays, and types with visit_fields become objects in field order. encode_result maps an
 * expected into a CommandAnswer, and nlohmann::json serves as an independent reader of what encode
 * writes.
 */
#include "commands/encode.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

namespace veltra::commands {
namespace {

// Each case pins the exact text, so a longer decimal for 0.1f would fail even though it reads
// back; -0.0f keeps its sign.
TEST(Encode, SinglePrecisionShortestRoundTrip) {
    const std::pair<float, std::string> cases[] = {
        {0.1f, "0.1"},
        {1.0f, "1"},
        {-2.5f, "-2.5"},
        {1e-45f, "1e-45"},
        {3.4028235e38f, "3.4028235e+38"},
        {0.3f, "0.3"},
        {16777216.0f, "16777216"},
        {-0.0f, "-0"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(encode(value), text);
    }
    // The double 0.1 also prints as "0.1", so the shortest form is chosen for the value's own
    // type.
    EXPECT_EQ(encode(0.1), "0.1");
    EXPECT_EQ(encode(std::numeric_limits<double>::quiet_NaN()), "null");
    // Every finite float reads back to itself.
    for (const float value : {0.1f, 1.17549435e-38f, 123456.789f, 2.7182817f}) {
        // std::stof reads the text back; 1.17549435e-38f is the smallest normal float.
        EXPECT_EQ(std::stof(encode(value)), value);
    }
}

TEST(Encode, ScalarsAndNull) {
    // Both empty-value types encode as null, like an empty optional and a null char pointer below.
    EXPECT_EQ(encode(Unit{}), "null");
    EXPECT_EQ(encode(std::monostate{}), "null");
    EXPECT_EQ(encode(true), "true");
    EXPECT_EQ(encode(false), "false");
    EXPECT_EQ(encode(std::uint8_t{255}), "255");
    EXPECT_EQ(encode(std::uint8_t{0}), "0");
    // Written as -2147483647 - 1 because 2147483648 does not fit a 32-bit int before negation.
    EXPECT_EQ(encode(std::int32_t{-2147483647 - 1}), "-2147483648");
    EXPECT_EQ(encode(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(encode(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(encode(std::size_t{64}), "64");
    // RawJson text is emitted as given, with no quoting or escaping.
    EXPECT_EQ(encode(RawJson{R"({"a":[1]})"}), R"({"a":[1]})");
}

// Only the quote, the backslash and controls below 0x20 are escaped; '/', 0x7f and non-ASCII text
// pass through raw. Each ill-formed maximal subpart becomes one U+FFFD. "\xC0\xAF" gives two
// because C0 never leads a sequence, and "\xF4\x90\x80\x80" gives four because 0x90 is above what
// F4 allows.
TEST(Encode, TextEscapesOnlyWhatJsonNeeds) {
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {"a\nb\rc\td\be\ff", R"("a\nb\rc\td\be\ff")"},
        {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        {"设备未连接: 键", "\"设备未连接: 键\""},
        {"emoji 😀", "\"emoji 😀\""},
        // ill-formed UTF-8: lone continuation, truncated sequence, overlong,
        // surrogate, beyond U+10FFFF, invalid lead bytes
        {"a\x80z", "\"a\xEF\xBF\xBDz\""},
        {"\xE4\xBD", "\"\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xFF\xFEok", "\"\xEF\xBF\xBD\xEF\xBF\xBDok\""},
        {"\xE4\xBD\"", "\"\xEF\xBF\xBD\\\"\""},
    };
    // The last case shows that a truncated sequence does not swallow the quote after it, which is
    // still escaped.
    for (const auto& [text, json] : cases) {
        EXPECT_EQ(encode(text), json);
        // Whatever went in, what comes out is JSON that reads back.
        EXPECT_TRUE(nlohmann::json::accept(encode(text)));
    }
    // string_view, literals and char pointers all encode as strings, but a null char pointer gives
    // null rather than "".
    EXPECT_EQ(encode(std::string_view("sv")), R"("sv")");
    EXPECT_EQ(encode("literal"), R"("literal")");
    const char* pointer = "ptr";
    EXPECT_EQ(encode(pointer), R"("ptr")");
    const char* none = nullptr;
    EXPECT_EQ(encode(none), "null");
    // Valid text survives a round trip through a JSON reader unchanged.
    const std::string mixed = "行1\n\t\"引号\"\\ \x01 end";
    EXPECT_EQ(nlohmann::json::parse(encode(mixed)).get<std::string>(), mixed);
}

// visit_fields calls v once per field with its JSON key, in output order; an empty serial_number
// becomes null.
struct DeviceInfo {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::optional<std::string> serial_number;
    std::string device_path;

    template <class V>
    void visit_fields(V&& v) const {
        v("vendor_id", vendor_id);
        v("product_id", product_id);
        v("serial_number", serial_number);
        v("device_path", device_path);
    }
};

struct Frame {
    std::uint32_t frame_index = 0;
    std::uint32_t delay_ms = 0;
    std::vector<std::array<std::uint8_t, 3>> pixels;

    template <class V>
    void visit_fields(V&& v) const {
        v("frame_index", frame_index);
        v("delay_ms", delay_ms);
        v("pixels", pixels);
    }
};

// A type whose visit_fields calls nothing encodes as {}.
struct Empty {
    template <class V>
    void visit_fields(V&&) const {}
};

TEST(Encode, ContainersRecordsAndTuples) {
    EXPECT_EQ(encode(std::vector<std::uint8_t>{}), "[]");
    EXPECT_EQ(encode(std::vector<std::uint8_t>{1, 19, 0, 255}), "[1,19,0,255]");
    EXPECT_EQ(encode(std::optional<int>{}), "null");
    EXPECT_EQ(encode(std::optional<int>{5}), "5");
    EXPECT_EQ(encode(std::vector<float>{0.5f, std::numeric_limits<float>::infinity(), 2.0f}),
              "[0.5,null,2]");
    EXPECT_EQ(encode(std::tuple<bool, bool, std::optional<std::string>>{true, false, {}}),
              "[true,false,null]");
    EXPECT_EQ(encode(std::pair<int, std::string>{1, "x"}), R"([1,"x"])");
    EXPECT_EQ(encode(std::tuple<>{}), "[]");
    EXPECT_EQ(encode(std::array<std::uint32_t, 6>{1, 2, 3, 4, 5, 6}), "[1,2,3,4,5,6]");
    EXPECT_EQ(encode(Empty{}), "{}");

    // Hex ids come out in decimal (0x1234 is 4660, 0xF001 is 61441), and the quote in "SN\"1" is
    // escaped inside the object.
    const std::vector<DeviceInfo> devices = {{0x1234, 0xF001, std::nullopt, "/dev/hidraw0"},
                                             {1, 2, "SN\"1", "p"}};
    EXPECT_EQ(encode(devices),
              R"([{"vendor_id":4660,"product_id":61441,"serial_number":null,)"
              R"("device_path":"/dev/hidraw0"},)"
              R"({"vendor_id":1,"product_id":2,"serial_number":"SN\"1","device_path":"p"}])");

    using Snapshot =
        std::tuple<std::uint32_t, std::uint32_t, std::vector<std::array<std::uint8_t, 3>>>;
    // std::array elements nest as inner arrays inside the tuple's array.
    EXPECT_EQ(encode(Snapshot{1, 2, {{255, 0, 8}, {9, 10, 100}}}), "[1,2,[[255,0,8],[9,10,100]]]");
    EXPECT_EQ(encode(std::vector<Frame>{{0, 100, {{1, 2, 3}}}, {1, 0, {}}}),
              R"([{"frame_index":0,"delay_ms":100,"pixels":[[1,2,3]]},)"
              R"({"frame_index":1,"delay_ms":0,"pixels":[]}])");
    EXPECT_EQ(
        encode(std::vector<std::vector<std::tuple<int, std::vector<int>>>>{{{1, {2, 3}}}, {}}),
        "[[[1,[2,3]]],[]]");
}

TEST(Encode, ResultsBecomeAnswers) {
    // A value becomes its encoded text, expected<void> becomes "null", and an error passes through
    // unchanged as the unexpected side.
    EXPECT_EQ(encode_result(std::expected<std::uint64_t, std::string>(64)), CommandAnswer("64"));
    EXPECT_EQ(encode_result(std::expected<void, std::string>()), CommandAnswer("null"));
    EXPECT_EQ(encode_result(std::expected<Unit, std::string>(std::unexpected("写入数据失败: x"))),
              CommandAnswer(std::unexpected("写入数据失败: x")));
}

TEST(Encode, MatchesAJsonReaderOnEveryByteValue) {
    // Covers all 256 byte values; parsing back as uint8_t proves bytes are written as numbers, not
    // characters.
    std::vector<std::uint8_t> all(256);
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<std::uint8_t>(i);
    }
    EXPECT_EQ(nlohmann::json::parse(encode(all)).get<std::vector<std::uint8_t>>(), all);
}

}  // namespace
}  // namespace veltra::commands
