// Windows command lines, checked on any platform against a re-implementation
// of the way CommandLineToArgvW splits them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows_command_line.hpp"

namespace veltra::platform {
namespace {

bool is_blank(char character) {
    return character == ' ' || character == '\t';
}

// The program name: up to the next double quote when it starts with one,
// else up to the first blank; no escapes.
std::size_t split_program(std::string_view line, std::vector<std::string>& argv) {
    // Example: for "C:\a b\p.exe" x, the closing quote is found at index 13, so the name is C:\a
    // b\p.exe and scanning resumes at 14.
    std::size_t position = 0;
    if (!line.empty() && line.front() == '"') {
        const std::size_t end = line.find('"', 1);
        // With no closing quote, npos used as the count takes the rest of the line, and position
        // moves to the end.
        argv.emplace_back(line.substr(1, end == std::string_view::npos ? end : end - 1));
        position = end == std::string_view::npos ? line.size() : end + 1;
    } else {
        // Unquoted, backslashes and quotes are ordinary characters here; only a blank or a tab
        // ends the name.
        while (position < line.size() && !is_blank(line[position])) {
            ++position;
        }
        argv.emplace_back(line.substr(0, position));
    }
    return position;
}

// 2n backslashes before a quote give n and a delimiter, 2n + 1 give n and a
// literal quote, backslashes elsewhere are literal; inside quotes a doubled
// quote is a literal one.
std::vector<std::string> command_line_to_argv(std::string_view line) {
    std::vector<std::string> argv;
    std::size_t position = split_program(line, argv);
    while (true) {
        // Blanks and tabs between arguments are skipped; once the line is used up the vector is
        // returned, so trailing blanks add no empty argument.
        while (position < line.size() && is_blank(line[position])) {
            ++position;
        }
        if (position >= line.size()) {
            return argv;
        }
        std::string argument;
        bool quoted = false;
        // quoted lets blanks into the argument, and a quote toggles it mid-argument, so d"e f"g
        // becomes de fg.
        while (position < line.size() && (quoted || !is_blank(line[position]))) {
            const char character = line[position];
            if (character == '\\') {
                std::size_t backslashes = 0;
                while (position < line.size() && line[position] == '\\') {
                    ++backslashes;
                    ++position;
                }
                // Example: a\\\"b has three backslashes before the quote, so one backslash is kept
                // and the odd one makes the quote literal, giving a\"b. With four backslashes
                // (a\\\\"b), two are kept and the quote opens quoting.
                if (position < line.size() && line[position] == '"') {
                    argument.append(backslashes / 2, '\\');
                    if (backslashes % 2 == 1) {
                        argument.push_back('"');
                        ++position;
                    }
                } else {
                    // Backslashes not followed by a quote stay as written, so a\\\b keeps all
                    // three.
                    argument.append(backslashes, '\\');
                }
            } else if (character == '"') {
                // Inside quotes a doubled quote adds one literal quote, and the argument stays
                // quoted.
                if (quoted && position + 1 < line.size() && line[position + 1] == '"') {
                    argument.push_back('"');
                    position += 2;
                } else {
                    quoted = !quoted;
                    ++position;
                }
            } else {
                argument.push_back(character);
                ++position;
            }
        }
        // An argument made only of quotes, such as "", is still pushed, as an empty string.
        argv.push_back(argument);
    }
}

// These expectations follow the documented splitting rules, so the model is itself checked before
// it is used to judge quote_windows_argument.
TEST(CommandLineToArgvModel, SplitsLikeTheDocumentedExamples) {
    using ::testing::ElementsAre;
    EXPECT_THAT(command_line_to_argv(R"(p "a b c" d e)"), ElementsAre("p", "a b c", "d", "e"));
    EXPECT_THAT(command_line_to_argv(R"(p "ab\"c" "\\" d)"), ElementsAre("p", "ab\"c", "\\", "d"));
    EXPECT_THAT(command_line_to_argv(R"(p a\\\b d"e f"g h)"),
                ElementsAre("p", R"(a\\\b)", "de fg", "h"));
    EXPECT_THAT(command_line_to_argv(R"(p a\\\"b c d)"), ElementsAre("p", R"(a\"b)", "c", "d"));
    EXPECT_THAT(command_line_to_argv(R"(p a\\\\"b c" d e)"),
                ElementsAre("p", R"(a\\b c)", "d", "e"));
    EXPECT_THAT(command_line_to_argv(R"("C:\a b\p.exe" x)"), ElementsAre(R"(C:\a b\p.exe)", "x"));
}

struct QuotingCase {
    const char* name;
    std::string argument;
    std::string quoted;
};

void PrintTo(const QuotingCase& sample, std::ostream* out) {
    *out << sample.name;
}

class QuoteWindowsArgument : public ::testing::TestWithParam<QuotingCase> {};

TEST_P(QuoteWindowsArgument, WritesAndRoundTrips) {
    const QuotingCase& sample = GetParam();
    EXPECT_EQ(quote_windows_argument(sample.argument), sample.quoted);
    // Besides matching the exact quoting, each argument must survive a full command line: the
    // model has to split it back into program, argument and a following one. This catches quoting
    // that spills into the next argument.
    const auto line = windows_command_line("schtasks", {sample.argument, "next"});
    ASSERT_TRUE(line);
    EXPECT_THAT(command_line_to_argv(*line),
                ::testing::ElementsAre("schtasks", sample.argument, "next"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuoteWindowsArgument,
    ::testing::Values(
        QuotingCase{"Bare", "/create", "/create"}, QuotingCase{"Empty", "", R"("")"},
        QuotingCase{"Blank", " ", R"(" ")"}, QuotingCase{"Words", "two words", R"("two words")"},
        QuotingCase{"Tab", "tab\there", "\"tab\there\""},
        QuotingCase{"LineBreak", "new\nline", "\"new\nline\""},
        QuotingCase{"VerticalTab", "v\vtab", "\"v\vtab\""},
        QuotingCase{"BareTrailingBackslash", R"(C:\no\blanks\)", R"(C:\no\blanks\)"},
        QuotingCase{"TrailingBackslash", R"(C:\with blank\)", R"("C:\with blank\\")"},
        QuotingCase{"TwoTrailingBackslashes", R"(C:\with blank\\)", R"("C:\with blank\\\\")"},
        QuotingCase{"Quote", "\"", R"("\"")"}, QuotingCase{"TwoQuotes", "\"\"", R"("\"\"")"},
        QuotingCase{"BackslashQuote", R"(a\"b)", R"("a\\\"b")"},
        QuotingCase{"TwoBackslashesQuote", R"(a\\"b)", R"("a\\\\\"b")"},
        QuotingCase{"OnlyBackslashQuote", R"(\")", R"("\\\"")"},
        QuotingCase{"QuotedProgramPath", R"("C:\Program Files\VELTRAMONDE\VELTRAMONDE.exe")",
                    R"("\"C:\Program Files\VELTRAMONDE\VELTRAMONDE.exe\"")"},
        QuotingCase{"Chinese", "中文 参数", "\"中文 参数\""},
        QuotingCase{"ShellCharacters", "%PATH%^&|<>", "%PATH%^&|<>"}),
    [](const auto& sample) { return std::string(sample.param.name); });

// The program is quoted only for its blank, an empty argument list adds nothing after it, and an
// empty argument still appears as a quoted pair.
TEST(WindowsCommandLine, QuotesTheProgramOnlyWhenItHasBlanks) {
    EXPECT_EQ(windows_command_line("cmd", {"/c", "taskkill"}).value(), "cmd /c taskkill");
    EXPECT_EQ(windows_command_line(R"(C:\Program Files\x.exe)", {}).value(),
              R"("C:\Program Files\x.exe")");
    EXPECT_EQ(windows_command_line(R"(C:\dir\x.exe)", {""}).value(), R"(C:\dir\x.exe "")");
}

TEST(WindowsCommandLine, RoundTripsTheProgramName) {
    for (const std::string program : {"cmd", R"(C:\Program Files\x.exe)", R"(C:\dir\)"}) {
        const auto line = windows_command_line(program, {"a"});
        ASSERT_TRUE(line);
        EXPECT_THAT(command_line_to_argv(*line), ::testing::ElementsAre(program, "a"));
    }
}

// Program names have no escapes, so a quote inside one cannot be written, and an error is returned
// instead of a line.
TEST(WindowsCommandLine, RefusesAProgramNameWithAQuote) {
    const auto line = windows_command_line(R"(C:\a"b.exe)", {});
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error(), "the program name contains a double quote");
}

// A full task-scheduler argument list, including an argument that is itself a quoted program path
// and one with a blank, must come back one for one.
TEST(WindowsCommandLine, TheAutostartTaskArgumentsComeBackUnchanged) {
    const std::vector<std::string> arguments{"/create",
                                             "/tn",
                                             "VELTRAMONDE",
                                             "/tr",
                                             R"("C:\Program Files\VELTRAMONDE\VELTRAMONDE.exe")",
                                             "/sc",
                                             "onlogon",
                                             "/ru",
                                             "Zhang San",
                                             "/rl",
                                             "HIGHEST",
                                             "/it",
                                             "/f"};
    const auto line = windows_command_line("schtasks", arguments);
    ASSERT_TRUE(line);
    std::vector<std::string> expected{"schtasks"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(command_line_to_argv(*line), expected);
}

// Checks both directions on mixed text and that ill-formed input is replaced, not dropped. A stray
// byte in UTF-8 and unpaired surrogates in UTF-16 each become one replacement character, while
// their neighbours survive.
TEST(Utf16Conversion, RoundTripsAndReplacesIllFormedInput) {
    const std::string text = "VELTRAMONDE 中文 \xF0\x9F\x98\x80";
    const std::u16string wide = utf16_from_utf8(text);
    EXPECT_EQ(wide, u"VELTRAMONDE 中文 \U0001F600");
    EXPECT_EQ(utf8_from_utf16(wide), text);
    EXPECT_EQ(utf16_from_utf8("a\xFF"
                              "b"),
              u"a\uFFFDb");
    EXPECT_EQ(utf8_from_utf16(std::u16string{u'a', char16_t(0xD800), u'b'}),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(utf8_from_utf16(std::u16string{char16_t(0xDC00)}), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace veltra::platform
