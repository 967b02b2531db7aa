#pragma once
// Where the running program and the current user keep their files.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltra::platform {

class Folders {
  public:
    virtual ~Folders() = default;

    // The full path of the running executable.
    virtual std::optional<std::filesystem::path> executable_path() const = 0;
    // The user's folder for machine-local application data.
    virtual std::optional<std::filesystem::path> local_app_data() const = 0;
    // The user's folder for application data that follows the user around.
    virtual std::optional<std::filesystem::path> roaming_app_data() const = 0;
    // The login name of the current user, UTF-8.
    virtual std::optional<std::string> user_name() const = 0;
};

// The adapter of the platform the program was built for.
const Folders& system_folders();

#ifdef _WIN32
// UTF-16 text of the Windows API as UTF-8; invalid code units become U+FFFD.
std::string utf8_from_wide(std::wstring_view wide);
#endif

}  // namespace veltra::platform
