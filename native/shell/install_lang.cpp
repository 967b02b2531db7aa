/*
 * Finds and reads the installer's language file. The copy beside the executable is used when its
 * status can be read; otherwise the one in the product folder of the roaming application data is
 * tried. The content is returned only when it is valid UTF-8, and read failures keep the operating
 * system's text.
 */
#include "shell/install_lang.hpp"

#include <system_error>

#include "platform/process_runner.hpp"
#include "shell/file_system.hpp"

namespace veltra::shell {

namespace {

// The product's folder in the roaming application data.
constexpr const char* product_folder = "VELTRAMONDE";

bool attributes_readable(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // A status error and a missing file both count as absent, which sends the search to the
    // fallback.
    return !error && std::filesystem::exists(status);
}

}  // namespace

std::expected<std::string, std::string> read_install_lang(const platform::Folders& folders) {
    const std::optional<std::filesystem::path> executable = folders.executable_path();
    if (!executable) {
        return std::unexpected(std::string(no_executable_path_text));
    }
    std::filesystem::path candidate = executable->parent_path() / install_lang_file;
    if (!attributes_readable(candidate)) {
        // When the roaming folder is unknown, the candidate stays beside the executable, and the
        // read below fails with the OS's own cause.
        if (const auto roaming = folders.roaming_app_data()) {
            candidate = *roaming / product_folder / install_lang_file;
        }
    }
    std::expected<std::string, std::string> content = read_whole_file(candidate);
    // Only a successful read is checked for UTF-8; a read failure passes through unchanged.
    if (content && !platform::is_valid_utf8(*content)) {
        return std::unexpected(std::string("file content is not valid UTF-8"));
    }
    return content;
}

}  // namespace veltra::shell
