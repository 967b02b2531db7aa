/*
 * Gives gif_parser tests the platform's fixture tree as their temporary folder and the platform's
 * fake app, plus write_file, which creates any missing parent folders before writing bytes to a
 * file.
 */
#pragma once
// A temporary resource folder for one test, removed afterwards.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/fake_app.hpp"
#include "testing/fixture_tree.hpp"

namespace veltra::gif_parser::testing {

using TempFolder = platform::testing::FixtureTree;

inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // Binary mode writes the bytes exactly as given, with no newline translation on Windows.
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

using FakeApp = platform::testing::FakeApp;

}  // namespace veltra::gif_parser::testing
