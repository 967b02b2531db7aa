/*
 * Gives tests a platform::Folders whose four answers are public fields that a test sets, changes
 * or resets between calls. An empty optional stands for a folder or name the platform cannot
 * supply. The file also offers byte-exact file helpers and a temporary folder that removes itself.
 */
#pragma once
// Folders whose answers a test sets, and temporary folders that clean up.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/folders.hpp"
#include "testing/fixture_tree.hpp"

namespace veltra::shell::testing {

// Each override returns its field as it is at the moment of the call, so one object can answer
// differently before and after a test changes a field.
struct FakeFolders final : platform::Folders {
    std::optional<std::filesystem::path> executable;
    std::optional<std::filesystem::path> local;
    std::optional<std::filesystem::path> roaming;
    std::optional<std::string> user;

    std::optional<std::filesystem::path> executable_path() const override { return executable; }
    std::optional<std::filesystem::path> local_app_data() const override { return local; }
    std::optional<std::filesystem::path> roaming_app_data() const override { return roaming; }
    std::optional<std::string> user_name() const override { return user; }
};

using TempFolder = platform::testing::FixtureTree;

// Missing parent folders are created first, so a deep path needs only one call. Opening without
// append truncates the file, so a second write replaces the old content.
inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary);
    file << bytes;
}

// Reads the whole file unchanged. A file that cannot be opened gives an empty string, not an
// error.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace veltra::shell::testing
