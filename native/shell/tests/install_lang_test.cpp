// `read_install_lang` against temporary folders standing in for the
// executable's folder and the roaming application data.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "shell/file_system.hpp"
#include "shell/install_lang.hpp"
#include "shell/tests/fake_folders.hpp"

namespace veltra::shell {
namespace {

// The system's message for a missing file, in the platform's own error codes. The tests expect
// read_install_lang to report exactly this text when no candidate file exists.
std::string missing_file_text() {
#ifdef _WIN32
    return std::system_category().message(2);  // ERROR_FILE_NOT_FOUND
#else
    return std::system_category().message(ENOENT);
#endif
}

class ReadInstallLang : public ::testing::Test {
  protected:
    // Only the two folders are made. Neither install_lang.txt nor the executable file exists until
    // a test writes one; the executable is only ever a path.
    ReadInstallLang() {
        program_folder_ = temp_.path() / "Program Files" / "VELTRAMONDE";
        std::filesystem::create_directories(program_folder_);
        roaming_ = temp_.path() / "Roaming";
        std::filesystem::create_directories(roaming_ / "VELTRAMONDE");
        folders_.executable = program_folder_ / "VELTRAMONDE.exe";
        folders_.roaming = roaming_;
    }

    void beside_executable(const std::string& bytes) {
        testing::write_file(program_folder_ / "install_lang.txt", bytes);
    }
    void in_roaming(const std::string& bytes) {
        testing::write_file(roaming_ / "VELTRAMONDE" / "install_lang.txt", bytes);
    }

    testing::TempFolder temp_;
    std::filesystem::path program_folder_;
    std::filesystem::path roaming_;
    testing::FakeFolders folders_;
};

// Both candidates exist, so the answer shows the file beside the executable is tried first.
TEST_F(ReadInstallLang, TheFileBesideTheExecutableWins) {
    beside_executable("zh-Hans");
    in_roaming("en");
    EXPECT_EQ(read_install_lang(folders_).value(), "zh-Hans");
}

TEST_F(ReadInstallLang, TheRoamingFileServesWhenNoneIsBesideTheExecutable) {
    in_roaming("ja");
    EXPECT_EQ(read_install_lang(folders_).value(), "ja");
}

TEST_F(ReadInstallLang, WithNeitherTheMissingFileIsReportedInTheSystemsWords) {
    EXPECT_EQ(read_install_lang(folders_).error(), missing_file_text());
}

// With roaming reset, the executable's folder is the only candidate. The missing-file error shows
// until a file is written there.
TEST_F(ReadInstallLang, WithoutARoamingFolderOnlyTheFirstCandidateCounts) {
    folders_.roaming.reset();
    EXPECT_EQ(read_install_lang(folders_).error(), missing_file_text());
    beside_executable("ko");
    EXPECT_EQ(read_install_lang(folders_).value(), "ko");
}

// Line endings, leading bytes, surrounding spaces, multi-line text and an empty file all come back
// as written, with no trimming.
TEST_F(ReadInstallLang, TheContentIsAnsweredUnchanged) {
    for (const std::string content : {"en\n", "zh-Hant\r\n",
                                      "\xEF\xBB\xBF"
                                      "de",
                                      "  fr  ", "", "多行\n第二行\n"}) {
        beside_executable(content);
        EXPECT_EQ(read_install_lang(folders_).value(), content);
    }
}

// A file that exists but fails UTF-8 validation ends the search, so the valid roaming file is
// never used.
TEST_F(ReadInstallLang, InvalidUtf8IsAnErrorAndDoesNotFallBack) {
    beside_executable("en\xFF");
    in_roaming("ja");
    EXPECT_EQ(read_install_lang(folders_).error(), "file content is not valid UTF-8");
}

// The missing executable path is reported as the cause, even though the roaming file alone could
// answer.
TEST_F(ReadInstallLang, WithoutTheExecutablePathTheCauseIsAnswered) {
    folders_.executable.reset();
    in_roaming("ja");
    EXPECT_EQ(read_install_lang(folders_).error(), no_executable_path_text);
}

}  // namespace
}  // namespace veltra::shell
