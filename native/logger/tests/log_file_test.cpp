/*
 * Exercises open_log_file: folder creation, truncation of a previous run's file, write-through
 * with its size, errors for unusable paths, and sharing of the open file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "logger/log_file.hpp"
#include "test_support.hpp"

namespace veltra::logger {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(OpenLogFileTest, CreatesMissingFoldersAndTheFile) {
    TempDir dir;
    fs::path path = dir.path() / "a" / "b" / "app.log";
    auto file = open_log_file(path);
    ASSERT_TRUE(file.has_value()) << file.error();
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(file->size(), 0u);
}

TEST(OpenLogFileTest, EmptiesAnExistingFileAndWritesFromItsStart) {
    TempDir dir;
    fs::path path = dir.path() / "app.log";
    write_file(path, "lines of the previous run\n");

    auto file = open_log_file(path);
    ASSERT_TRUE(file.has_value()) << file.error();
    // The old contents are gone as soon as the file opens, before anything is written.
    EXPECT_EQ(read_file(path), "");
    ASSERT_TRUE(file->write("first\n"));
    ASSERT_TRUE(file->write("second\n"));
    // Reading right after the writes sees both lines, with no flush in between.
    EXPECT_EQ(read_file(path), "first\nsecond\n");
    // Six bytes for "first\n" plus seven for "second\n".
    EXPECT_EQ(file->size(), 13u);
}

TEST(OpenLogFileTest, FolderThatCannotBeCreatedIsAnError) {
    TempDir dir;
    write_file(dir.path() / "file.txt", "a file, not a folder");
    // Fails for every user, root included, unlike a read-only folder.
    auto file = open_log_file(dir.path() / "file.txt" / "logs" / "app.log");
    ASSERT_FALSE(file.has_value());
    EXPECT_FALSE(file.error().empty());
}

TEST(OpenLogFileTest, PathThatIsAFolderIsAnError) {
    TempDir dir;
    fs::create_directories(dir.path() / "app.log");
    auto file = open_log_file(dir.path() / "app.log");
    ASSERT_FALSE(file.has_value());
    // The error carries the platform's "os error" code suffix.
    EXPECT_NE(file.error().find("os error"), std::string::npos) << file.error();
}

TEST(OpenLogFileTest, OthersMayReadReopenAndDeleteWhileOpen) {
    TempDir dir;
    fs::path path = dir.path() / "app.log";
    auto file = open_log_file(path);
    ASSERT_TRUE(file.has_value()) << file.error();
    ASSERT_TRUE(file->write("shared\n"));
    EXPECT_EQ(read_file(path), "shared\n");

    // A second open of the same path empties the file while the first handle is still open.
    auto second = open_log_file(path);
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(read_file(path), "");

    std::error_code error;
    // Deleting the file while both handles are still open must succeed.
    fs::remove(path, error);
    EXPECT_FALSE(error) << error.message();
}

}  // namespace
}  // namespace veltra::logger
