/*
 * Tests the Windows folder lookups against the running system and the wide-to-UTF-8 conversion
 * against a table. The folder tests need the executable path, local app data and roaming app data
 * to resolve. The conversion cases cover empty and ASCII text, non-Latin text, a surrogate pair
 * and unpaired surrogates on either side.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/folders.hpp"

namespace veltra::platform {
namespace {

namespace fs = std::filesystem;

TEST(WindowsFoldersTest, ExecutablePathEndsInExe) {
    auto path = system_folders().executable_path();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->extension(), ".exe");
}

TEST(WindowsFoldersTest, KnownFoldersExistAndDiffer) {
    auto local = system_folders().local_app_data();
    auto roaming = system_folders().roaming_app_data();
    ASSERT_TRUE(local.has_value());
    ASSERT_TRUE(roaming.has_value());
    EXPECT_TRUE(fs::is_directory(*local)) << local->string();
    EXPECT_TRUE(fs::is_directory(*roaming)) << roaming->string();
    // The two known folders must resolve to distinct paths, so a lookup that gave the same folder
    // for both IDs fails here.
    EXPECT_NE(*local, *roaming);
}

struct WideCase {
    const char* label;
    std::wstring wide;
    std::string utf8;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const WideCase& c, std::ostream* out) {
    *out << c.label;
}

class Utf8FromWideTest : public ::testing::TestWithParam<WideCase> {};

TEST_P(Utf8FromWideTest, ConvertsAndReplacesInvalidUnits) {
    EXPECT_EQ(utf8_from_wide(GetParam().wide), GetParam().utf8);
}

// The lambda names each instance after its label, so labels must stay unique and use only
// characters that gtest accepts in test names. The lone high surrogate case checks that only the
// bad unit is replaced and the following 'b' is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8FromWideTest,
    ::testing::Values(WideCase{"empty", L"", ""}, WideCase{"ascii", L"user", "user"},
                      WideCase{"chinese", L"\u7528\u6237", "\xE7\x94\xA8\xE6\x88\xB7"},
                      WideCase{"surrogate_pair", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)},
                               "\xF0\x9F\x98\x80"},
                      WideCase{"lone_high_surrogate", std::wstring{L'a', wchar_t(0xD83D), L'b'},
                               "a\xEF\xBF\xBD"
                               "b"},
                      WideCase{"lone_low_surrogate", std::wstring{wchar_t(0xDE00)},
                               "\xEF\xBF\xBD"}),
    [](const auto& test) { return std::string{test.param.label}; });

}  // namespace
}  // namespace veltra::platform
