/*
 * Creates the log file's parent folders, then hands the path to the platform's LogFile::create.
 */
#include "logger/log_file.hpp"

#include <system_error>

#include <fmt/format.h>

namespace veltra::logger {

std::expected<LogFile, std::string> open_log_file(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    // A bare file name has no parent folder to create, and a folder that already exists is not an
    // error.
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            return std::unexpected(fmt::format("{} (os error {})", error.message(), error.value()));
        }
    }
    return LogFile::create(path);
}

}  // namespace veltra::logger
