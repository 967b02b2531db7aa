/*
 * Finds the running executable and the user's data folders on Linux. Data folders come from XDG
 * variables that hold absolute paths, or else from the home folder. The home folder is HOME when
 * absolute, or else the password-database home of the real user id. system_folders hands out one
 * function-local adapter shared by every caller.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/folders.hpp"

namespace veltra::platform {
namespace {

namespace fs = std::filesystem;

// The password-database entry of the current user, copied out of the
// reentrant lookup's buffer.
struct UserEntry {
    std::string name;
    std::string home;
};

// Starts at the size sysconf suggests, or 1024 when it has none, and doubles on ERANGE while below
// 1 MiB: 1024 grows to 2048, 4096 and so on up to 1048576. An ERANGE at that size, or no entry for
// the uid, returns empty.
std::optional<UserEntry> current_user_entry() {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    passwd entry{};
    passwd* found = nullptr;
    for (;;) {
        int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr) {
            return std::nullopt;
        }
        // The strings are copied before the buffer is freed; null fields become empty strings.
        return UserEntry{found->pw_name != nullptr ? found->pw_name : "",
                         found->pw_dir != nullptr ? found->pw_dir : ""};
    }
}

std::optional<fs::path> absolute_from_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    fs::path path{value};
    // Relative values are invalid for the XDG variables and are ignored.
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    return path;
}

// An empty or relative HOME is not absolute, so it falls through to the password database.
std::optional<fs::path> home_folder() {
    if (auto home = absolute_from_environment("HOME")) {
        return home;
    }
    auto user = current_user_entry();
    if (!user || user->home.empty()) {
        return std::nullopt;
    }
    return fs::path{user->home};
}

std::optional<fs::path> xdg_folder(const char* variable, const fs::path& below_home) {
    if (auto folder = absolute_from_environment(variable)) {
        return folder;
    }
    auto home = home_folder();
    if (!home) {
        return std::nullopt;
    }
    return *home / below_home;
}

class LinuxFolders final : public Folders {
  public:
    // Empty when /proc is not mounted or the link cannot be read.
    std::optional<fs::path> executable_path() const override {
        std::error_code error;
        fs::path path = fs::read_symlink("/proc/self/exe", error);
        if (error || path.empty()) {
            return std::nullopt;
        }
        return path;
    }

    std::optional<fs::path> local_app_data() const override {
        // Without an absolute XDG_DATA_HOME, a home of /home/user gives /home/user/.local/share.
        return xdg_folder("XDG_DATA_HOME", fs::path{".local"} / "share");
    }

    std::optional<fs::path> roaming_app_data() const override {
        return xdg_folder("XDG_CONFIG_HOME", ".config");
    }

    // The password database, not USER or LOGNAME, so the name follows the real uid.
    std::optional<std::string> user_name() const override {
        auto user = current_user_entry();
        if (!user || user->name.empty()) {
            return std::nullopt;
        }
        return user->name;
    }
};

}  // namespace

// A function-local static is constructed once, and its initialisation is thread-safe under C++11
// rules.
const Folders& system_folders() {
    static const LinuxFolders folders;
    return folders;
}

}  // namespace veltra::platform
