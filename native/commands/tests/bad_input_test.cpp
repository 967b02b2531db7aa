// Argument payloads a broken or hostile page could send: none may crash or
// hang the process, each gets an error text.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "commands/dispatcher.hpp"
#include "commands/tests/test_support.hpp"

namespace veltra::commands {
namespace {

using nlohmann::json;
using testing::call;

// Builds depth opening brackets followed by depth closing ones; depth 3 gives "[[[]]]".
std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Wraps the number 1 in depth objects keyed "data"; depth 2 gives {"data":{"data":1}}.
std::string nested_objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
        text += R"({"data":)";
    }
    text += "1";
    text += std::string(depth, '}');
    return text;
}

// Fixture whose two bodies only count their runs, so each test can check that refused input never
// reached a body. The write body answers with the byte count it was given.
class BadInputTest : public ::testing::Test {
  protected:
    BadInputTest() {
        dispatcher.register_async("write_to_hid_device_by_serial",
                                  [this](Arguments args, CallContext, Responder responder) {
                                      ++bodies_run;
                                      const auto& data =
                                          args.get<std::vector<std::uint8_t>>("data");
                                      responder.send(std::to_string(data.size()));
                                  });
        dispatcher.register_sync("log_from_frontend",
                                 [this](const Arguments&, const CallContext&) -> CommandAnswer {
                                     ++bodies_run;
                                     return "null";
                                 });
    }

    CommandAnswer write(std::string args_json) {
        // The result of call is dereferenced, so this helper is used only with a command name that
        // has a registered body.
        return *call(dispatcher, "write_to_hid_device_by_serial", json::parse(args_json));
    }

    // Builds the exact error text expected when the data argument of the write command is refused,
    // so each test states only the reason.
    static std::string data_error(std::string_view reason) {
        return "invalid args `data` for command `write_to_hid_device_by_serial`: " +
               std::string(reason);
    }

    // Members are built in declaration order, so the runner exists before the dispatcher that
    // takes it and is destroyed after it. Two workers and two blocking threads.
    TaskRunner runner{2, 2};
    CommandDispatcher dispatcher{runner};
    std::atomic<int> bodies_run{0};
};

TEST_F(BadInputTest, DeeplyNestedValuesAreRefusedWithoutRecursion) {
    // Each case expects the error for the first value that breaks the shape. In the array cases
    // that value is itself a sequence where a u8 is expected. In the object case data is a map
    // where a sequence is expected.
    constexpr std::size_t depth = 100000;
    EXPECT_EQ(write(R"({"serialNumber":"S","data":)" + nested_arrays(depth) + "}"),
              CommandAnswer(std::unexpected(data_error("invalid type: sequence, expected u8"))));
    EXPECT_EQ(write(R"({"serialNumber":"S","data":[1,)" + nested_arrays(depth) + "]}"),
              CommandAnswer(std::unexpected(data_error("invalid type: sequence, expected u8"))));
    EXPECT_EQ(write(R"({"serialNumber":"S","data":)" + nested_objects(depth) + "}"),
              CommandAnswer(std::unexpected(data_error("invalid type: map, expected a sequence"))));
    // As the whole argument value: not an object, so it has no keys.
    EXPECT_EQ(
        *call(dispatcher, "log_from_frontend", json::parse(nested_arrays(depth))),
        CommandAnswer(std::unexpected("invalid args `level` for command `log_from_frontend`: "
                                      "command log_from_frontend missing required key level")));
    // Zero runs shows that every refusal happened before any body started.
    EXPECT_EQ(bodies_run, 0);
}

TEST_F(BadInputTest, HugeByteArraysAreTakenOrRefusedWhole) {
    constexpr std::size_t count = 1000000;
    // A million elements, each i % 256, so every one fits a u8 and the first call is answered with
    // the count.
    json args = {{"serialNumber", "S"}, {"data", json::array()}};
    auto& data = args["data"];
    for (std::size_t i = 0; i < count; ++i) {
        data.push_back(i % 256);
    }
    EXPECT_EQ(*call(dispatcher, "write_to_hid_device_by_serial", args),
              CommandAnswer(std::to_string(count)));
    // Only the last of the million elements is now out of range, yet the whole array is refused.
    // The count staying at 1 shows the body never saw a partial array.
    data.back() = 256;
    EXPECT_EQ(
        *call(dispatcher, "write_to_hid_device_by_serial", std::move(args)),
        CommandAnswer(std::unexpected(data_error("invalid value: integer `256`, expected u8"))));
    EXPECT_EQ(bodies_run, 1);
}

TEST_F(BadInputTest, IllFormedUtf8TextIsRefusedWithReadableText) {
    // A JSON reader refuses such text; a payload built in memory can still hold it.
    const json args = {{"level", std::string("w\xFF\xC0")}, {"message", "m"}};
    const auto answer = *call(dispatcher, "log_from_frontend", args);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(),
              "invalid args `level` for command `log_from_frontend`: invalid value: string "
              "\"w\xEF\xBF\xBD\xEF\xBF\xBD\", expected a string");
    // The JSON reader refuses the same kind of byte in text form, which is why the test builds its
    // payload in memory.
    EXPECT_FALSE(json::accept("{\"level\":\"\xFF\"}"));
    EXPECT_EQ(bodies_run, 0);
}

TEST_F(BadInputTest, IntegersBeyondSixtyFourBitsAreFloatsToTheReader) {
    // 18446744073709551616 is 2^64, one past the unsigned 64-bit range, so the reader holds it as
    // a floating point value. It is then refused as a wrong type, not as an out-of-range integer.
    EXPECT_EQ(write(R"({"serialNumber":"S","data":[18446744073709551616]})"),
              CommandAnswer(std::unexpected(data_error(
                  "invalid type: floating point `18446744073709551616.0`, expected u8"))));
    // One below the signed 64-bit minimum also becomes a double. The double rounds to
    // -9223372036854775808, which is the value the error text shows.
    EXPECT_EQ(write(R"({"serialNumber":"S","data":[-9223372036854775809]})"),
              CommandAnswer(std::unexpected(data_error(
                  "invalid type: floating point `-9223372036854775808.0`, expected u8"))));
}

}  // namespace
}  // namespace veltra::commands
