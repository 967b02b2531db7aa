/*
 * Tests decode_argument, which reads one named key of a payload as one ArgType and yields an
 * ArgValue or an error text. It also tests describe_json_value, which names a JSON value in the
 * wording those error texts use. The cases cover each type at its range limits, null and absent
 * optionals, absent required keys, key matching, and a raw bytes payload.
 */
#include "commands/decode.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace veltra::commands {
namespace {

using nlohmann::json;

// One table row: the declared type, the JSON value placed in the payload, and the ArgValue the
// decode must produce.
struct ValueCase {
    ArgType type;
    json value;
    ArgValue expected;
};

TEST(DecodeArgument, EveryTypeTakesItsValues) {
    using Bytes = std::vector<std::uint8_t>;
    // Limits are taken at their edges: U8 255, U16 0 and 65535, U32 maximum, I32 minimum, and
    // Usize the full unsigned 64-bit maximum. A null for an optional type decodes to an empty
    // optional, not an error.
    const ValueCase cases[] = {
        {ArgType::Text, "设备", std::string("设备")},
        {ArgType::Text, "", std::string()},
        {ArgType::U8, 255, std::uint8_t{255}},
        {ArgType::U16, 0, std::uint16_t{0}},
        {ArgType::U16, 65535, std::uint16_t{65535}},
        {ArgType::U32, 4294967295u, std::uint32_t{4294967295u}},
        {ArgType::I32, -2147483647 - 1, std::int32_t{-2147483647 - 1}},
        {ArgType::I32, json(std::int64_t{5}), std::int32_t{5}},
        {ArgType::Usize, std::numeric_limits<std::uint64_t>::max(),
         std::uint64_t{std::numeric_limits<std::uint64_t>::max()}},
        {ArgType::Bool, false, false},
        {ArgType::Bytes, json::array(), Bytes{}},
        {ArgType::Bytes, {0, 1, 255}, Bytes{0, 1, 255}},
        {ArgType::OptionalU32, 40, std::optional<std::uint32_t>(40)},
        {ArgType::OptionalU32, nullptr, std::optional<std::uint32_t>()},
        {ArgType::OptionalText, "frontend", std::optional<std::string>("frontend")},
        {ArgType::OptionalText, nullptr, std::optional<std::string>()},
    };
    for (const ValueCase& c : cases) {
        // Every value goes under the key "k"; its JSON dump is printed on failure to name the
        // failing case.
        const Payload payload = json{{"k", c.value}};
        EXPECT_EQ(decode_argument("cmd", {"k", c.type}, payload), c.expected) << c.value.dump();
    }
}

TEST(DecodeArgument, MissingOptionalsAreNotGivenMissingRequiredFail) {
    const Payload empty = json::object();
    // An absent optional key decodes to an empty optional. An absent required key gives an error
    // naming the key both in its prefix and in its reason.
    EXPECT_EQ(decode_argument("cmd", {"k", ArgType::OptionalU32}, empty),
              ArgValue(std::optional<std::uint32_t>()));
    EXPECT_EQ(decode_argument("cmd", {"k", ArgType::OptionalText}, empty),
              ArgValue(std::optional<std::string>()));
    EXPECT_EQ(decode_argument("cmd", {"k", ArgType::Bool}, empty).error(),
              "invalid args `k` for command `cmd`: command cmd missing required key k");
    // Keys are matched whole and case-sensitively.
    EXPECT_FALSE(decode_argument("cmd", {"k", ArgType::Bool}, Payload(json{{"K", true}})));
    EXPECT_FALSE(decode_argument("cmd", {"k", ArgType::Bool}, Payload(json{{"k ", true}})));
}

TEST(DecodeArgument, BytesPayloadFailsOptionalArgumentsToo) {
    // With a raw bytes payload even an optional argument fails, unlike an absent key in a JSON
    // object, which leaves it empty.
    const Payload bytes = RawBytes{{1}};
    EXPECT_EQ(
        decode_argument("log_from_frontend", {"target", ArgType::OptionalText}, bytes).error(),
        "invalid args `target` for command `log_from_frontend`: command log_from_frontend "
        "expected a value for key target but the IPC call used a bytes payload");
}

TEST(DescribeJsonValue, NamesValuesLikeTheFrontEndSeesThem) {
    const std::pair<json, std::string> cases[] = {
        {nullptr, "null"},
        {true, "boolean `true`"},
        {false, "boolean `false`"},
        {0, "integer `0`"},
        {-9223372036854775807 - 1, "integer `-9223372036854775808`"},
        {18446744073709551615u, "integer `18446744073709551615`"},
        {1.5, "floating point `1.5`"},
        {-0.25, "floating point `-0.25`"},
        {100.0, "floating point `100.0`"},
        {1e300, "floating point `1e+300`"},
        {std::numeric_limits<double>::infinity(), "floating point `inf`"},
        {"a\"b", R"(string "a\"b")"},
        {std::string("\x01\x7f\0", 3), R"(string "\u{1}\u{7f}\0")"},
        {"中文", R"(string "中文")"},
        {json::array(), "sequence"},
        {json::object(), "map"},
        {json::binary({1, 2}), "byte array"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(describe_json_value(value), text);
    }
}

}  // namespace
}  // namespace veltra::commands
