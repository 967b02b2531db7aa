// The Windows runner with the system's own tools (under Wine in the build).

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/process_runner.hpp"
#include "platform/tests/test_child_path.hpp"
#include "platform/windows_command_line.hpp"

namespace veltra::platform {
namespace {

using ::testing::HasSubstr;

// In cmd, & chains the echo and the exit, so one run must give back both the exit code 3 and the
// captured text; ASSERT_TRUE prints the runner's error when the start fails.
TEST(WindowsRunner, RunsCmdHiddenWithItsExitCodeAndOutput) {
    const RunResult result = system_process_runner().run("cmd", {"/c", "echo hello& exit 3"});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->exit_code, 3);
    EXPECT_THAT(result->stdout_text(), HasSubstr("hello"));
}

// A missing program must fail with the system's own message, not a text containing "did not
// finish", and with its trailing line break trimmed.
TEST(WindowsRunner, AProgramThatIsNotFoundGivesTheSystemText) {
    const RunResult result = system_process_runner().run("veltra-no-such-program", {});
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().empty());
    EXPECT_THAT(result.error(), ::testing::Not(HasSubstr("did not finish")));
    EXPECT_NE(result.error().back(), '\n');
}

TEST(WindowsRunner, TerminateRefusesAnUnknownProcess) {
    // No detached child was started with ID 0, so terminate has to report failure for it.
    EXPECT_FALSE(system_process_runner().terminate(0));
}

TEST(WindowsRunner, AProgramPathWithBlanksIsFound) {
    const std::string child = testing::test_child_path();
    if (child.empty()) {
        GTEST_SKIP() << "the test child program was not built";
    }
    // A copy of the child in a folder whose name has blanks.
    wchar_t temp[MAX_PATH + 1] = {};
    ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring folder = std::wstring(temp) + L"veltra runner test";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring copy = folder + L"\\test child.exe";
    // This widening copies each byte to one unit, so it keeps only paths made of ASCII characters
    // intact.
    const std::wstring source(child.begin(), child.end());
    ASSERT_TRUE(::CopyFileW(source.c_str(), copy.c_str(), FALSE));
    const std::string program = utf8_from_utf16(std::u16string(copy.begin(), copy.end()));
    // Both the folder and the file name contain blanks. The output must be "x y" followed by one
    // null byte, so the argument with a blank has to arrive as a single argument.
    const RunResult result = system_process_runner().run(program, {"argv", "x y"});
    ::DeleteFileW(copy.c_str());
    ::RemoveDirectoryW(folder.c_str());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->stdout_bytes, std::string("x y\0", 4));
}

}  // namespace
}  // namespace veltra::platform
