/*
 * Checks the Linux rules of the platform folders: data folders come from XDG_DATA_HOME and
 * XDG_CONFIG_HOME when these hold an absolute path, and otherwise from HOME. `ScopedEnvironment`
 * sets the variables for one test and puts back their earlier values when it is destroyed. A
 * parameterised suite covers set, unset, relative and empty values.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/folders.hpp"

namespace veltra::platform {
namespace {

namespace fs = std::filesystem;

// Sets or removes environment variables for one test and restores them after.
class ScopedEnvironment {
  public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // Restores in reverse order, so a variable set twice ends with the value it had before the
    // first `set`.
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            apply(it->first, it->second);
        }
    }

    void set(const std::string& name, const std::optional<std::string>& value) {
        // The old value is copied before `apply` changes it, because the pointer from `getenv` may
        // not stay valid after `setenv` or `unsetenv`.
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old != nullptr ? std::optional<std::string>{old} : std::nullopt);
        apply(name, value);
    }

  private:
    // An empty optional removes the variable; a present value replaces it, even when it is empty.
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

    // Each name with its earlier value, or nullopt when it was absent, in the order of the `set`
    // calls.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// `xdg_value` goes into both XDG variables; an empty `expected` means both folders fall back to
// their places under HOME.
struct XdgCase {
    const char* label;
    std::optional<std::string> xdg_value;
    fs::path expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const XdgCase& c, std::ostream* out) {
    *out << c.label;
}

class LinuxFoldersXdgTest : public ::testing::TestWithParam<XdgCase> {};

TEST_P(LinuxFoldersXdgTest, LocalAndRoamingFollowTheirVariablesElseHome) {
    const XdgCase& c = GetParam();
    ScopedEnvironment environment;
    environment.set("HOME", "/home/tester");
    environment.set("XDG_DATA_HOME", c.xdg_value);
    environment.set("XDG_CONFIG_HOME", c.xdg_value);

    // With HOME at /home/tester the fallbacks are /home/tester/.local/share and
    // /home/tester/.config.
    fs::path expected_local =
        c.expected.empty() ? fs::path{"/home/tester/.local/share"} : c.expected;
    fs::path expected_roaming = c.expected.empty() ? fs::path{"/home/tester/.config"} : c.expected;
    EXPECT_EQ(system_folders().local_app_data(), expected_local);
    EXPECT_EQ(system_folders().roaming_app_data(), expected_roaming);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinuxFoldersXdgTest,
                         ::testing::Values(XdgCase{"set", "/srv/xdg", "/srv/xdg"},
                                           XdgCase{"unset", std::nullopt, {}},
                                           // Relative values are invalid for the XDG variables.
                                           XdgCase{"relative", "relative/xdg", {}},
                                           XdgCase{"empty", "", {}}),
                         [](const auto& test) { return std::string{test.param.label}; });

// Only the last part of the path and that it is absolute are checked, since the home folder then
// depends on the user running the test.
TEST(LinuxFoldersTest, WithoutHomeVariableFallsBackToPasswordDatabase) {
    ScopedEnvironment environment;
    environment.set("HOME", std::nullopt);
    environment.set("XDG_DATA_HOME", std::nullopt);

    auto local = system_folders().local_app_data();
    ASSERT_TRUE(local.has_value());
    EXPECT_TRUE(local->is_absolute()) << *local;
    EXPECT_EQ(local->filename(), "share");
}

TEST(LinuxFoldersTest, ExecutablePathIsTheResolvedProcessImage) {
    auto path = system_folders().executable_path();
    ASSERT_TRUE(path.has_value());
    // `canonical` resolves the /proc/self/exe link, so the path must already be fully resolved.
    EXPECT_EQ(*path, fs::canonical("/proc/self/exe"));
}

}  // namespace
}  // namespace veltra::platform
