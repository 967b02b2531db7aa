// Runs the built `invoke` with request lines on its standard input and checks
// the answer lines it prints.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Writes the requests one per line to a temporary file, runs the built tool through the shell with
// that file as standard input, and returns its output split on newlines. The random seed and test
// name in the file name keep different tests from sharing one file.
std::vector<std::string> run_invoke(const std::vector<std::string>& requests) {
    const auto input =
        std::filesystem::temp_directory_path() /
        ("invoke-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    {
        std::ofstream file(input, std::ios::binary);
        for (const std::string& request : requests) {
            file << request << '\n';
        }
    }
    // VELTRA_INVOKE_PATH comes from the build; both paths are single-quoted for the shell.
    const std::string command =
        std::string("'") + VELTRA_INVOKE_PATH + "' < '" + input.string() + "'";
    std::vector<std::string> lines;
    FILE* output = popen(command.c_str(), "r");
    if (output == nullptr) {
        ADD_FAILURE() << "cannot start " << command;
        return lines;
    }
    std::string current;
    // Reads byte by byte so each line is kept exactly, without its newline.
    for (int c = std::fgetc(output); c != EOF; c = std::fgetc(output)) {
        if (c == '\n') {
            lines.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(c));
        }
    }
    // Every answer must end with a newline, and pclose returning 0 requires the tool to have
    // exited with code 0.
    EXPECT_TRUE(current.empty()) << "unterminated output line: " << current;
    EXPECT_EQ(pclose(output), 0);
    std::filesystem::remove(input);
    return lines;
}

// Empty when the answer has no err key, so an ok answer fails any comparison with an error text.
std::string error_of(const std::string& line) {
    const json answer = json::parse(line);
    return answer.contains("err") ? answer["err"].get<std::string>() : "";
}

TEST(Invoke, BadLinesAreAnsweredAndTheRunGoesOn) {
    const auto lines = run_invoke({
        "not json",
        "",
        R"({"args":{}})",
        R"({"name":5})",
        R"([1,2])",
        R"({"name":"stop_screen_capture"})",
        R"({"name":"bad\nname","args":{}})",
        "{\"name\":\"x\xFF\"}",
        R"({"name":"x","args":[1e999]})",
        "   ",
        std::string(100000, '[') + std::string(100000, ']'),
        R"({"name":"scan hid"})",
    });
    // Twelve requests but ten answers: the empty line and the line of spaces get no answer, so
    // lines[1] answers {"args":{}}.
    ASSERT_EQ(lines.size(), 10u);
    for (const std::string& line : lines) {
        ASSERT_TRUE(json::accept(line)) << line;
        EXPECT_EQ(line.find("{\"err\":"), 0u) << line;
    }
    EXPECT_EQ(error_of(lines[0]).rfind("invalid request: not valid JSON: ", 0), 0u);
    const std::string shape =
        "invalid request: expected a JSON object with a string `name` and optional `args`";
    EXPECT_EQ(error_of(lines[1]), shape);
    EXPECT_EQ(error_of(lines[2]), shape);
    EXPECT_EQ(error_of(lines[3]), shape);
    // A well-formed request for an unregistered name reaches the dispatcher and gets its not-found
    // text.
    EXPECT_EQ(lines[4], R"({"err":"Command stop_screen_capture not found"})");
    // The request's \n decodes to a newline; the answer escapes it again, so the raw line holds
    // the two characters.
    EXPECT_EQ(lines[5], R"({"err":"Command bad\nname not found"})");
    // Invalid UTF-8 and an overflowing number both fail at parse time.
    EXPECT_EQ(error_of(lines[6]).rfind("invalid request: not valid JSON: ", 0), 0u);
    EXPECT_EQ(error_of(lines[7]).rfind("invalid request: not valid JSON: ", 0), 0u);
    // 100000 nested brackets do parse, but as an array, so this is the shape error.
    EXPECT_EQ(error_of(lines[8]), shape);
    EXPECT_EQ(lines[9], R"({"err":"Command scan hid not found"})");
}

TEST(Invoke, RunsRegisteredBodiesAndReportsArgumentErrors) {
    const std::string prefix = "invalid args `message` for command `log_from_frontend`: ";
    const auto lines = run_invoke({
        R"({"name":"log_from_frontend","args":{"level":"warn","message":"from invoke test"}})",
        R"({"name":"log_from_frontend","args":{"level":"warn"}})",
        R"({"name":"log_from_frontend","args":{"level":"warn","message":)" +
            std::string(100000, '[') + std::string(100000, ']') + "}}",
        R"({"name":"log_from_frontend","args":{"level":"warn","message":18446744073709551616}})",
        R"({"name":"log_from_frontend"})",
    });
    ASSERT_EQ(lines.size(), 5u);
    // A successful log_from_frontend answers JSON null.
    EXPECT_EQ(lines[0], R"({"ok":null})");
    EXPECT_EQ(error_of(lines[1]),
              prefix + "command log_from_frontend missing required key message");
    // Deep nesting inside an argument gets past request parsing and fails in argument decoding, on
    // type.
    EXPECT_EQ(error_of(lines[2]), prefix + "invalid type: sequence, expected a string");
    // 2^64 does not fit a 64-bit integer, so it is read as floating point and the error shows it
    // that way.
    EXPECT_EQ(error_of(lines[3]),
              prefix + "invalid type: floating point `18446744073709551616.0`, expected a string");
    // With no args the empty object is decoded, and the error names level, not message.
    EXPECT_EQ(error_of(lines[4]),
              "invalid args `level` for command `log_from_frontend`: command log_from_frontend "
              "missing required key level");
}

TEST(Invoke, ExitsCleanlyAfterShowingTheOverlay) {
    // Skipped where no X display is set.
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X display (scripts/with-test-servers)";
    }
    // The overlay's X connection closes at exit, after the rest has gone.
    const auto lines = run_invoke({
        R"({"name":"toggle_sampling_bounds_display","args":{"show":true}})",
        R"({"name":"update_sampling_bounds_display","args":{}})",
    });
    // Both calls answer null, and run_invoke also requires exit code 0, so the open overlay must
    // not spoil a clean exit.
    EXPECT_EQ(lines, (std::vector<std::string>{R"({"ok":null})", R"({"ok":null})"}));
}

}  // namespace
