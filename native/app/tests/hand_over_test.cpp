/*
 * Checks that encode_hand_over writes the arguments and working folder as one newline-terminated
 * line, and that decode_hand_over reverses it. An embedded newline or quote in an argument must
 * not break the single line. Bytes that are not UTF-8 are replaced with U+FFFD rather than
 * refused. Lines that are not an object with an "args" array of strings and a string "cwd" decode
 * to nullopt.
 */
#include "app/core/hand_over.hpp"

#include <algorithm>

#include <gtest/gtest.h>

namespace veltra::app {
namespace {

TEST(HandOverTest, RoundTripsAsExactlyOneLine) {
    const HandOver hand_over{
        {"veltramonde", "--flag", "带空格 的参数", "", "two\nlines", "q\"uote"}, "/home/u"};
    const std::string line = encode_hand_over(hand_over);
    // The argument "two\nlines" still leaves exactly one newline, the final one, so the newline
    // inside it must be escaped.
    EXPECT_EQ(std::ranges::count(line, '\n'), 1);
    ASSERT_EQ(line.back(), '\n');
    const std::optional<HandOver> decoded = decode_hand_over(line);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->arguments, hand_over.arguments);
    EXPECT_EQ(decoded->cwd, hand_over.cwd);
}

TEST(HandOverTest, ArgumentsThatAreNotUtf8AreReplacedNotRefused) {
    // 0xff in an argument and 0xfe in the folder each decode as U+FFFD (EF BF BD).
    const std::string line = encode_hand_over({{"a\xff"}, "/\xfe"});
    const std::optional<HandOver> decoded = decode_hand_over(line);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->arguments, std::vector<std::string>{"a\xEF\xBF\xBD"});
    EXPECT_EQ(decoded->cwd, "/\xEF\xBF\xBD");
}

TEST(HandOverTest, MalformedLinesAreRejected) {
    // The bad lines are: empty, broken JSON, an array, a number in args, a missing cwd, args as a
    // string, and cwd as a number.
    for (const char* bad : {"", "{", "[]", "{\"args\":[1],\"cwd\":\"/\"}", "{\"args\":[]}",
                            "{\"args\":\"x\",\"cwd\":\"/\"}", "{\"args\":[],\"cwd\":5}"}) {
        EXPECT_FALSE(decode_hand_over(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace veltra::app
