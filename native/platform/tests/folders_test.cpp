/*
 * Checks, against the real system, that the platform folders name this test program's file and
 * give absolute local and roaming data folders and a non-empty user name.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/folders.hpp"

namespace veltra::platform {
namespace {

namespace fs = std::filesystem;

TEST(FoldersTest, ExecutablePathNamesThisTestProgram) {
    auto path = system_folders().executable_path();
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->is_absolute()) << *path;
    EXPECT_TRUE(fs::is_regular_file(*path)) << *path;
    // `stem` drops any extension, so the name matches with or without one.
    EXPECT_EQ(path->stem(), "veltra_platform_tests");
}

TEST(FoldersTest, UserFoldersAreAbsoluteAndUserHasAName) {
    const Folders& folders = system_folders();
    auto local = folders.local_app_data();
    auto roaming = folders.roaming_app_data();
    ASSERT_TRUE(local.has_value());
    ASSERT_TRUE(roaming.has_value());
    EXPECT_TRUE(local->is_absolute()) << *local;
    EXPECT_TRUE(roaming->is_absolute()) << *roaming;

    auto user = folders.user_name();
    ASSERT_TRUE(user.has_value());
    EXPECT_FALSE(user->empty());
}

}  // namespace
}  // namespace veltra::platform
