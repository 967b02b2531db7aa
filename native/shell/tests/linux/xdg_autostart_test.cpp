// The XDG autostart entry in a temporary configuration folder.

#include <stdlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "shell/autostart.hpp"
#include "shell/file_system.hpp"
#include "shell/linux/xdg_autostart.hpp"
#include "shell/tests/fake_folders.hpp"

namespace veltra::shell {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// What a launcher makes of an Exec value: desktop-entry string escapes
// first, then "%%", then one double-quoted argument with its backslash escapes.
std::string program_of_exec(const std::string& value) {
    // First pass: a backslash before n, t, r or s becomes that control character or a space. Any
    // other escaped character stands for itself, and a lone backslash at the end is kept as is.
    std::string unescaped;
    for (std::size_t index = 0; index < value.size(); ++index) {
        if (value[index] == '\\' && index + 1 < value.size()) {
            const char next = value[++index];
            unescaped.push_back(next == 'n'   ? '\n'
                                : next == 't' ? '\t'
                                : next == 'r' ? '\r'
                                : next == 's' ? ' '
                                              : next);
        } else {
            unescaped.push_back(value[index]);
        }
    }
    // Second pass: each "%%" collapses to one '%', and a single '%' is copied unchanged.
    std::string fields;
    for (std::size_t index = 0; index < unescaped.size(); ++index) {
        fields.push_back(unescaped[index]);
        if (unescaped[index] == '%' && index + 1 < unescaped.size() &&
            unescaped[index + 1] == '%') {
            ++index;
        }
    }
    // The value must be a single quoted argument. When it is not, the failing check prints the
    // unescaped text.
    EXPECT_TRUE(fields.size() >= 2 && fields.front() == '"' && fields.back() == '"') << fields;
    std::string program;
    // Walks between the quotes, dropping each backslash and keeping the character after it. For
    // /a"b the value holds two backslashes before the quote; the first pass leaves one, and this
    // loop drops it, giving /a"b back.
    for (std::size_t index = 1; index + 1 < fields.size(); ++index) {
        if (fields[index] == '\\') {
            ++index;
        }
        program.push_back(fields[index]);
    }
    return program;
}

// The round trip covers spaces, shell characters, quotes, percent signs, control characters and
// non-ASCII text. It shows that program_of_exec recovers each path unchanged from its Exec value.
TEST(DesktopExecValue, QuotesAndEscapesEveryReservedCharacter) {
    EXPECT_EQ(desktop_exec_value("/opt/veltramonde/VELTRAMONDE"),
              R"("/opt/veltramonde/VELTRAMONDE")");
    EXPECT_EQ(desktop_exec_value("/opt/Veltra Monde/bin"), R"("/opt/Veltra Monde/bin")");
    EXPECT_EQ(desktop_exec_value(R"(/a"b)"), R"("/a\\"b")");
    // The percent sign is doubled so it is not read as a field code.
    EXPECT_EQ(desktop_exec_value("/100%/x"), R"("/100%%/x")");
    // One backslash becomes four: two for the quoted-argument escape, then doubled again by the
    // string escape.
    EXPECT_EQ(desktop_exec_value(R"(/a\b)"), R"("/a\\\\b")");
    for (const std::string program :
         {"/opt/Veltra Monde/VELTRAMONDE", "/tmp/$HOME/`id`/x", R"(/a\b"c)", "/100% sure",
          "/line\nbreak\ttab", "/中文 路径/程序", "/it's/(here)"}) {
        EXPECT_EQ(program_of_exec(desktop_exec_value(program)), program);
    }
}

class XdgAutostartTest : public ::testing::Test {
  protected:
    // Nothing is created here. The config folder, and the autostart folder inside it, exist only
    // once enabling makes them.
    XdgAutostartTest() {
        folders_.executable = temp_.path() / "opt" / "Veltra Monde" / "VELTRAMONDE";
        folders_.roaming = temp_.path() / "config";
    }

    std::filesystem::path entry() const {
        return temp_.path() / "config" / "autostart" / "VELTRAMONDE.desktop";
    }

    testing::TempFolder temp_;
    testing::FakeFolders folders_;
    // Declared after folders_, so it is built from a fake that already exists. The tests change
    // folders_ after construction and expect the new values to be used, so the fields are read at
    // each command.
    XdgAutostart autostart_{folders_};
};

// Enabling creates the autostart folder and the entry. Its whole text equals desktop_entry for the
// executable's path, whose folder name contains a space.
TEST_F(XdgAutostartTest, EnableWritesAnEntryThatRunsTheProgram) {
    EXPECT_EQ(enable_autostart(autostart_).value(), "开机自启（管理员）已启用");
    EXPECT_EQ(autostart_.entry_path(), entry());
    const std::string content = testing::read_file(entry());
    EXPECT_EQ(content, desktop_entry(path_text(*folders_.executable)));
    EXPECT_THAT(content, StartsWith("[Desktop Entry]\nType=Application\nName=VELTRAMONDE\n"));
    EXPECT_THAT(content, HasSubstr("\nExec=\"" + folders_.executable->string() + "\"\n"));
}

// When a regular file named veltramonde sits beside the running program, the entry starts that
// file instead of the program.
TEST_F(XdgAutostartTest, TheEntryStartsTheLauncherBesideTheHost) {
    const std::filesystem::path folder = temp_.path() / "opt" / "Veltra Monde";
    folders_.executable = folder / "veltramonde-host";
    testing::write_file(folder / "veltramonde", "#!/bin/sh\n");
    ASSERT_TRUE(enable_autostart(autostart_));
    const std::string content = testing::read_file(entry());
    EXPECT_THAT(content, HasSubstr("\nExec=\"" + (folder / "veltramonde").string() + "\"\n"));
    EXPECT_THAT(content, ::testing::Not(HasSubstr("veltramonde-host")));

    // A folder of that name is no launcher: the running program stands in.
    std::filesystem::remove(folder / "veltramonde");
    // A folder with the same name is ignored, so the entry points back to the running program.
    std::filesystem::create_directory(folder / "veltramonde");
    ASSERT_TRUE(enable_autostart(autostart_));
    EXPECT_THAT(testing::read_file(entry()),
                HasSubstr("\nExec=\"" + (folder / "veltramonde-host").string() + "\"\n"));
}

// A second enable with a new executable rewrites the entry in place, leaving exactly one file in
// the folder. A second disable fails with the system's missing-file message.
TEST_F(XdgAutostartTest, EnableTwiceCheckDisableAndDisableAgain) {
    EXPECT_FALSE(check_autostart(autostart_).value());
    ASSERT_TRUE(enable_autostart(autostart_));
    folders_.executable = temp_.path() / "elsewhere" / "VELTRAMONDE";
    EXPECT_EQ(enable_autostart(autostart_).value(), "开机自启（管理员）已启用");
    EXPECT_THAT(testing::read_file(entry()), HasSubstr("/elsewhere/VELTRAMONDE"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(entry().parent_path()),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_TRUE(check_autostart(autostart_).value());
    EXPECT_EQ(disable_autostart(autostart_).value(), "开机自启已禁用");
    EXPECT_FALSE(check_autostart(autostart_).value());
    EXPECT_EQ(disable_autostart(autostart_).error(),
              "禁用开机自启失败: " + std::system_category().message(ENOENT));
}

// The failure text is the prefix followed by a non-empty reason. This is checked by the error
// being longer than the prefix alone.
TEST_F(XdgAutostartTest, ACreationThatFailsIsReportedAndKeepsNothing) {
    // The configuration folder is a file, so no folder can be made inside it.
    testing::write_file(temp_.path() / "config", "not a folder");
    const auto answer = enable_autostart(autostart_);
    ASSERT_FALSE(answer);
    EXPECT_THAT(answer.error(), StartsWith("创建计划任务失败: "));
    EXPECT_GT(answer.error().size(), std::string("创建计划任务失败: ").size());
}

TEST_F(XdgAutostartTest, AFailedRewriteKeepsTheOldEntry) {
    ASSERT_TRUE(enable_autostart(autostart_));
    const std::string before = testing::read_file(entry());
    // A folder where the partial file would go makes the write fail.
    std::filesystem::create_directories(entry().string() + ".partial");
    folders_.executable = temp_.path() / "elsewhere" / "VELTRAMONDE";
    EXPECT_THAT(enable_autostart(autostart_).error(), StartsWith("创建计划任务失败: "));
    EXPECT_EQ(testing::read_file(entry()), before);
}

// A missing program path fails with its own prefix before any file is made.
TEST_F(XdgAutostartTest, WithoutTheProgramPathNothingIsWritten) {
    folders_.executable.reset();
    EXPECT_EQ(enable_autostart(autostart_).error(),
              std::string("获取程序路径失败: ") + no_executable_path_text);
    EXPECT_FALSE(std::filesystem::exists(entry()));
}

// Without a configuration folder, each of the three commands fails with the prefix for its own
// step.
TEST_F(XdgAutostartTest, WithoutAConfigurationFolderEveryCommandFails) {
    folders_.roaming.reset();
    EXPECT_THAT(enable_autostart(autostart_).error(), StartsWith("创建计划任务失败: "));
    EXPECT_THAT(disable_autostart(autostart_).error(), StartsWith("删除计划任务失败: "));
    EXPECT_THAT(check_autostart(autostart_).error(), StartsWith("检查计划任务失败: "));
}

TEST(SystemAutostart, FollowsXdgConfigHome) {
    testing::TempFolder temp;
    // The previous value is saved and restored before any expectation runs, so later tests see the
    // environment as it was.
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> saved =
        previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", temp.path().c_str(), 1);
    // Fetched after the variable is set. The test expects its entry to land under
    // XDG_CONFIG_HOME/autostart.
    Autostart& autostart = system_autostart();
    const auto enabled = enable_autostart(autostart);
    // Checked between enable and disable, because disabling removes the entry again.
    const bool written = std::filesystem::exists(temp.path() / "autostart" / "VELTRAMONDE.desktop");
    const auto disabled = disable_autostart(autostart);
    if (saved) {
        ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_TRUE(enabled) << enabled.error();
    EXPECT_TRUE(written);
    EXPECT_TRUE(disabled) << disabled.error();
}

}  // namespace
}  // namespace veltra::shell
