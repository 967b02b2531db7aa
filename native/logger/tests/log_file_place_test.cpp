/*
 * Checks where the log file may live. It covers the candidate list for each mix of present and
 * absent folders, and shows that log_file_path creates the first place's folder but not the file.
 * It also shows that opening falls through to later places and reports the first failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "logger/file_logger.hpp"
#include "test_support.hpp"

namespace veltra::logger {
namespace {

namespace fs = std::filesystem;
using testing::FakeApp;
using testing::FakeFolders;
using testing::TempDir;
using testing::write_file;

// The last candidate has no base folder, so it resolves against the working directory.
const fs::path relative_place = fs::path{"Tessivo Client"} / "logs" / "app.log";

struct PlaceCase {
    const char* label;
    std::optional<fs::path> resource_dir;
    std::optional<fs::path> executable;
    std::optional<fs::path> local;
    std::vector<fs::path> expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const PlaceCase& c, std::ostream* out) {
    *out << c.label;
}

class LogFileCandidatesTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(LogFileCandidatesTest, ListsEveryFormablePlaceInOrder) {
    const PlaceCase& c = GetParam();
    FakeApp app{c.resource_dir};
    FakeFolders folders;
    folders.executable = c.executable;
    folders.local = c.local;
    EXPECT_EQ(log_file_candidates(app, folders), c.expected);
}

// The cases show that an absent or empty folder drops its place and that the executable's own
// folder (bin, not bin/app.exe) is used. They also show that the relative place ends each list.
// Each label becomes its test's name through the final lambda.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogFileCandidatesTest,
    ::testing::Values(
        PlaceCase{"all",
                  fs::path{"res"},
                  fs::path{"bin"} / "app.exe",
                  fs::path{"local"},
                  {fs::path{"res"} / "resources" / "logs" / "app.log",
                   fs::path{"bin"} / "resources" / "logs" / "app.log",
                   fs::path{"local"} / "Tessivo Client" / "logs" / "app.log", relative_place}},
        PlaceCase{"no_resource_folder",
                  std::nullopt,
                  fs::path{"bin"} / "app.exe",
                  std::nullopt,
                  {fs::path{"bin"} / "resources" / "logs" / "app.log", relative_place}},
        PlaceCase{"empty_resource_folder",
                  fs::path{},
                  std::nullopt,
                  fs::path{"local"},
                  {fs::path{"local"} / "Tessivo Client" / "logs" / "app.log", relative_place}},
        PlaceCase{"nothing", std::nullopt, std::nullopt, std::nullopt, {relative_place}}),
    [](const auto& test) { return std::string{test.param.label}; });

TEST(LogFilePathTest, AnswersTheFirstPlaceAndCreatesItsFolder) {
    TempDir dir;
    FakeApp app{dir.path() / "res"};
    FakeFolders folders;
    folders.executable = dir.path() / "bin" / "app.exe";

    fs::path path = log_file_path(app, folders);
    EXPECT_EQ(path, dir.path() / "res" / "resources" / "logs" / "app.log");
    EXPECT_TRUE(fs::is_directory(path.parent_path()));
    // Only the folder is made; the file waits for the first open.
    EXPECT_FALSE(fs::exists(path));
}

// A resource folder below a regular file can be formed but never created,
// whoever runs the test.
struct UnwritableResourceFolder {
    // Writing file.txt makes dir/file.txt a regular file, so resources/logs below it cannot be
    // created.
    UnwritableResourceFolder() {
        write_file(dir.path() / "file.txt", "not a folder");
        folders.executable = dir.path() / "bin" / "app.exe";
    }

    // dir is declared before app, so its path exists when app is initialised from it.
    TempDir dir;
    FakeApp app{dir.path() / "file.txt"};
    FakeFolders folders;
};

TEST(LogFilePathTest, StillAnswersAnUnwritableFirstPlace) {
    UnwritableResourceFolder place;
    // The first place is returned even though creating its folder failed, because those errors are
    // ignored.
    EXPECT_EQ(log_file_path(place.app, place.folders),
              place.dir.path() / "file.txt" / "resources" / "logs" / "app.log");
}

TEST(OpenFirstLogFileTest, FallsBackToTheNextPlaceThatOpens) {
    UnwritableResourceFolder place;
    // The resource place fails on the regular file, so the executable's folder is the first place
    // that opens.
    auto opened = open_first_log_file(log_file_candidates(place.app, place.folders));
    ASSERT_TRUE(opened.has_value()) << opened.error();
    fs::path expected = place.dir.path() / "bin" / "resources" / "logs" / "app.log";
    EXPECT_EQ(opened->path, expected);
    EXPECT_TRUE(fs::is_regular_file(expected));
}

TEST(OpenFirstLogFileTest, NoPlaceOpensAnswersTheFirstError) {
    TempDir dir;
    write_file(dir.path() / "file.txt", "not a folder");
    fs::path blocked = dir.path() / "file.txt";
    // The expected text comes from opening the first candidate directly, so the test does not
    // depend on the platform's wording.
    auto first_error = open_log_file(blocked / "one" / "app.log").error();

    auto opened = open_first_log_file({blocked / "one" / "app.log", blocked / "two" / "app.log"});
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), first_error);
}

TEST(OpenFirstLogFileTest, EmptyListIsAnError) {
    auto opened = open_first_log_file({});
    ASSERT_FALSE(opened.has_value());
    // Even with no candidates, the error text is not empty.
    EXPECT_FALSE(opened.error().empty());
}

}  // namespace
}  // namespace veltra::logger
