// The Windows driver chore with a scripted runner for reg, pnputil and
// PowerShell, and a file test that the case decides.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "driver/windows_pawnio.hpp"
#include "shell/file_system.hpp"
#include "testing/fake_app.hpp"
#include "testing/fixture_tree.hpp"
#include "testing/recording_logger.hpp"
#include "testing/scripted_runner.hpp"

namespace veltra::driver {
namespace {

namespace fs = std::filesystem;
using platform::testing::argvs;
using platform::testing::exited;
using platform::testing::FakeApp;
using platform::testing::FixtureTree;
using platform::testing::fresh_recording_logger;
using platform::testing::LoggedRecord;
using platform::testing::RecordedRun;
using platform::testing::ScriptedRunner;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The three commands the check runs, in the order it runs them, each given as the program followed
// by its arguments.
const std::vector<std::string> reg_argv = {"reg", "query",
                                           R"(HKLM\SYSTEM\CurrentControlSet\Services\PawnIO)"};
const std::vector<std::string> pnputil_argv = {"pnputil", "/enum-drivers"};
const std::vector<std::string> powershell_argv = {
    "powershell", "-Command",
    "Get-PnpDevice | Where-Object { $_.FriendlyName -like '*PawnIO*' -or $_.InstanceId -like "
    "'*PawnIO*' -or $_.Class -like '*PawnIO*' } | Measure-Object | Select-Object -ExpandProperty "
    "Count"};
// The driver files, in the order the check looks for them.
const std::vector<std::string> driver_files = {
    R"(C:\Program Files\PawnIO\PawnIO.sys)",     R"(C:\Program Files (x86)\PawnIO\PawnIO.sys)",
    R"(C:\Windows\System32\drivers\PawnIO.sys)", R"(C:\Windows\System32\drivers\pawnio.sys)",
    R"(C:\Windows\System32\drivers\PAWNIO.SYS)",
};

// One check scenario: the runner's answers, the one file the file test reports present, the
// expected result and how many commands should have run.
struct CheckCase {
    const char* label;
    std::vector<platform::RunResult> answers;  // reg, then pnputil, then PowerShell
    std::optional<std::string> existing_file;
    bool found;
    std::size_t runs;

    // Lets gtest print a case by its label.
    friend void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.label; }
};

class CheckPawnioDriver : public ::testing::TestWithParam<CheckCase> {};

// Scripts the runner with the case's answers and records every file asked about. The recorded runs
// must be the first c.runs of reg, pnputil and PowerShell, in that order.
TEST_P(CheckPawnioDriver, StopsAtTheFirstTestThatFindsIt) {
    const CheckCase& c = GetParam();
    ScriptedRunner runner;
    for (const auto& answer : c.answers) {
        runner.then(answer);
    }
    std::vector<std::string> files_asked;
    WindowsPawnioChore chore(runner, [&](const fs::path& file) {
        files_asked.push_back(file.string());
        // Only the case's file, matched exactly, exists.
        return c.existing_file && file.string() == *c.existing_file;
    });
    EXPECT_EQ(chore.check_pawnio_driver(), c.found);
    const auto all = argvs(runner);
    const std::vector<std::vector<std::string>> in_order = {reg_argv, pnputil_argv,
                                                            powershell_argv};
    EXPECT_EQ(all, std::vector(in_order.begin(), in_order.begin() + c.runs));
    // The file test sits between reg and pnputil, so once pnputil has run, all five files must
    // have been asked about, in order.
    if (c.runs >= 2) {
        EXPECT_EQ(files_asked, driver_files);
    }
}

// A failed reg query: exit code 1, so its output is never read.
const platform::RunResult not_there = exited(1, "", "ERROR: The system was unable to find");
// A pnputil listing that exits 0 but names no PawnIO package.
const platform::RunResult no_listing = exited(0, "Published Name: oem1.inf\r\nDriver: other\r\n");

// Reg naming the driver stops after one run, and a nonzero reg exit is ignored even when PawnIO is
// in its output. A file found after a failed reg also stops after one run. Pnputil matches in any
// letter case. A trimmed device count above zero counts, also with a plus sign. Zero, an error
// text, a nonzero PowerShell exit or tools that cannot start all count as absent after all three
// runs.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckPawnioDriver,
    ::testing::Values(
        CheckCase{"ServiceKeyNamesTheDriver",
                  {exited(0,
                          "HKEY_LOCAL_MACHINE\\...\\PawnIO\r\n    DisplayName    REG_SZ    "
                          "PawnIO Kernel Driver\r\n")},
                  std::nullopt,
                  true,
                  1},
        CheckCase{"ServiceKeyWithAnotherExitCodeDoesNotCount",
                  {exited(1, "PawnIO"), no_listing, exited(0, "0\r\n")},
                  std::nullopt,
                  false,
                  3},
        CheckCase{"ADriverFile",
                  {not_there},
                  std::string(R"(C:\Windows\System32\drivers\PAWNIO.SYS)"),
                  true,
                  1},
        CheckCase{"PnputilListsItInAnyCase",
                  {not_there, exited(0, "Original Name: pawnio.inf\r\n")},
                  std::nullopt,
                  true,
                  2},
        CheckCase{
            "ADeviceCount", {not_there, no_listing, exited(0, " 2\r\n")}, std::nullopt, true, 3},
        CheckCase{"ADeviceCountWithPlus",
                  {not_there, no_listing, exited(0, "+1")},
                  std::nullopt,
                  true,
                  3},
        CheckCase{
            "NothingAnywhere", {not_there, no_listing, exited(0, "0\r\n")}, std::nullopt, false, 3},
        CheckCase{"ACountThatIsAnErrorText",
                  {not_there, no_listing,
                   exited(0, "Get-PnpDevice : The term 'Get-PnpDevice' is not recognized\r\n")},
                  std::nullopt,
                  false,
                  3},
        CheckCase{
            "ToolsThatCannotStart",
            {std::unexpected(std::string("no reg")), std::unexpected(std::string("no pnputil")),
             std::unexpected(std::string("no powershell"))},
            std::nullopt,
            false,
            3},
        CheckCase{
            "PowerShellFailing", {not_there, no_listing, exited(1, "5")}, std::nullopt, false, 3}),
    [](const auto& test) { return std::string(test.param.label); });

// Backslashes and apostrophes are each doubled inside the surrounding single quotes; an input of
// two apostrophes becomes six characters.
TEST(PowershellQuoted, DoublesBackslashesAndApostrophes) {
    EXPECT_EQ(powershell_quoted(R"(C:\Tools\PawnIO_setup.exe)"),
              R"('C:\\Tools\\PawnIO_setup.exe')");
    EXPECT_EQ(powershell_quoted("C:\\Users\\O'Brien\\x.exe"), "'C:\\\\Users\\\\O''Brien\\\\x.exe'");
    EXPECT_EQ(powershell_quoted("-install -silent"), "'-install -silent'");
    EXPECT_EQ(powershell_quoted("''"), "''''''");
}

// U+2018 to U+201B are doubled like the apostrophe, while double quotes, U+201C and U+00B4 pass
// through once.
TEST(PowershellQuoted, DoublesTheTypographicSingleQuotesThatEndAStringToo) {
    EXPECT_EQ(powershell_quoted("C:\\Users\\O\u2019Brien\\x.exe"),
              "'C:\\\\Users\\\\O\u2019\u2019Brien\\\\x.exe'");
    EXPECT_EQ(powershell_quoted("\u2018a\u2019b\u201Ac\u201Bd"),
              "'\u2018\u2018a\u2019\u2019b\u201A\u201Ac\u201B\u201Bd'");
    // Double quotes and other marks need no escape inside single quotes.
    EXPECT_EQ(powershell_quoted("\u201C\"x\u00B4"), "'\u201C\"x\u00B4'");
}

// Puts an installer file under a folder whose name has an apostrophe and builds a chore over a
// scripted runner and the real disk test. installer_ holds the path text the chore builds for that
// file.
class InstallPawnioDriver : public ::testing::Test {
  protected:
    InstallPawnioDriver() {
        // Only the file's existence matters; the scripted runner never starts it.
        resources_.write("resources/PawnIO_setup.exe", "MZ");
        installer_ = shell::path_text(resources_ / "resources" / "PawnIO_setup.exe");
    }

    // Installs with the fixture folder as the application's resource folder.
    std::expected<std::string, std::string> install() {
        return chore_.install_pawnio_driver(FakeApp(resources_.path()));
    }

    // The apostrophe in the folder name exercises the quoting of the installer path.
    FixtureTree resources_{"O'Brien's tools"};
    std::string installer_;
    ScriptedRunner runner_;
    // Declared after runner_, so runner_ exists when the chore takes its reference.
    WindowsPawnioChore chore_{runner_, file_exists_on_disk};
};

// The command PowerShell runs for an installer at `path` (already quoted).
std::string expected_install_command(const std::string& quoted_path) {
    return "$installer = Start-Process -FilePath " + quoted_path +
           " -ArgumentList '-install -silent' -Verb RunAs -Wait -PassThru -ErrorAction Stop; "
           "exit $installer.ExitCode";
}

// Expects one PowerShell run with -Command and the full command built from the quoted installer
// path. The timeout must be at least ten minutes, to leave time for the elevation prompt.
TEST_F(InstallPawnioDriver, RunsTheInstallerElevatedThroughPowerShellAndWaits) {
    EXPECT_EQ(install().value(), "驱动安装成功");
    ASSERT_EQ(runner_.runs().size(), 1u);
    const RecordedRun run = runner_.runs()[0];
    EXPECT_EQ(run.program, "powershell");
    ASSERT_EQ(run.arguments.size(), 2u);
    EXPECT_EQ(run.arguments[0], "-Command");
    EXPECT_EQ(run.arguments[1], expected_install_command(powershell_quoted(installer_)));
    // The apostrophe of the folder is doubled inside the single-quoted string.
    EXPECT_NE(run.arguments[1].find("O''Brien''s tools"), std::string::npos);
    EXPECT_GE(run.options.timeout, std::chrono::minutes(10));
}

// A runner error gets a prefix. A nonzero exit reports standard error, or standard output when
// that is empty, and invalid bytes come out as U+FFFD. The service failure text in either stream
// wins over any exit code, even 0. Exit 0 with text on standard error is still success.
TEST_F(InstallPawnioDriver, Results) {
    struct Case {
        platform::RunResult answer;
        std::expected<std::string, std::string> expected;
    };
    for (const Case& c : {
             Case{std::unexpected(std::string("not found")),
                  std::unexpected("运行安装程序失败: not found")},
             Case{exited(1, "what it printed", ""),
                  std::unexpected("驱动安装失败，退出码: 1。错误信息: what it printed")},
             Case{exited(2, "out", "err\xFF"),
                  std::unexpected("驱动安装失败，退出码: 2。错误信息: err\uFFFD")},
             Case{exited(0, "", "Failed to create service"),
                  std::unexpected("驱动安装失败: 创建服务失败 (退出码: 0)")},
             Case{exited(3, "Failed to create service", "other"),
                  std::unexpected("驱动安装失败: 创建服务失败 (退出码: 3)")},
             Case{exited(0, "ok", "a warning"), std::string("驱动安装成功")},
         }) {
        // Each case scripts the next run before installing again.
        runner_.then(c.answer);
        EXPECT_EQ(install(), c.expected);
    }
}

// With no installer in the folder, the chore logs the missing path text, returns it and runs
// nothing.
TEST_F(InstallPawnioDriver, AMissingInstallerIsLoggedAndReturned) {
    auto& logger = fresh_recording_logger();
    FixtureTree empty("no installer");
    const std::string expected =
        "找不到驱动文件: " + shell::path_text(empty / "resources" / "PawnIO_setup.exe");
    EXPECT_EQ(chore_.install_pawnio_driver(FakeApp(empty.path())).error(), expected);
    EXPECT_THAT(runner_.runs(), IsEmpty());
    EXPECT_THAT(logger.records(),
                ElementsAre(LoggedRecord{log::Level::Error, "qorv_client_lib::driver", expected}));
}

// With no resource folder, installer_path falls back to the working directory.
TEST_F(InstallPawnioDriver, WithoutAResourceFolderTheCurrentFolderIsUsed) {
    EXPECT_EQ(installer_path(FakeApp(std::nullopt)),
              fs::current_path() / "resources" / "PawnIO_setup.exe");
}

TEST_F(InstallPawnioDriver, TheExtendedLengthPrefixIsDropped) {
    WindowsPawnioChore chore(runner_, [](const fs::path&) { return true; });
    const fs::path folder = R"(\\?\C:\Program Files\Tool)";
    EXPECT_EQ(chore.install_pawnio_driver(FakeApp(folder)).value(), "驱动安装成功");
    const std::string without_prefix =
        shell::path_text(folder / "resources" / "PawnIO_setup.exe").substr(4);
    EXPECT_EQ(runner_.runs().at(0).arguments.at(1),
              expected_install_command(powershell_quoted(without_prefix)));
}

// The U+2019 in the folder name must appear doubled in the command and never single.
TEST_F(InstallPawnioDriver, AFolderNamedWithATypographicQuoteStaysInsideTheString) {
    // A u8 path: a narrow name would be read in the ANSI code page on Windows.
    const fs::path folder = resources_ / fs::path(u8"Tom\u2019s tools");
    resources_.write(folder / "resources" / "PawnIO_setup.exe", "MZ");
    EXPECT_EQ(chore_.install_pawnio_driver(FakeApp(folder)).value(), "驱动安装成功");
    const std::string command = runner_.runs().at(0).arguments.at(1);
    EXPECT_NE(command.find("Tom\u2019\u2019s tools"), std::string::npos) << command;
    // The doubled form does not contain Tom followed by a single U+2019 and s, so any match here
    // is an undoubled quote.
    EXPECT_EQ(command.find("Tom\u2019s"), std::string::npos) << command;
}

// Exit 1603 with both streams empty yields the exit-code message with an empty error text.
TEST_F(InstallPawnioDriver, AFailedInstallerIsAFailure) {
    // PowerShell ends with the installer's own exit code.
    runner_.then(exited(1603, "", ""));
    EXPECT_EQ(install(), std::unexpected(std::string("驱动安装失败，退出码: 1603。错误信息: ")));
}

}  // namespace
}  // namespace veltra::driver
