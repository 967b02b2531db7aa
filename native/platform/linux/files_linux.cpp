/*
 * Linux side of the file helpers: whole-file reads through open and read in 64 KiB chunks, and
 * paths turned into text from their native bytes.
 */
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "platform/files.hpp"
#include "platform/process_runner.hpp"

namespace veltra::platform {

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(std::system_category().message(errno));
    }
    std::string content;
    std::array<char, 65536> buffer{};
    // The result is built up in one variable so that the single close below runs on every path
    // after a successful open. EINTR retries the read; any other failure discards what was read.
    std::expected<std::string, std::string> result;
    while (true) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            result = std::unexpected(std::system_category().message(errno));
            break;
        }
        if (count == 0) {
            result = std::move(content);
            break;
        }
        content.append(buffer.data(), static_cast<std::size_t>(count));
    }
    ::close(fd);
    return result;
}

std::string path_text(const std::filesystem::path& path) {
    return decode_utf8_lossy(path.native());
}

// Native bytes go through unchanged, so names that are not UTF-8 still reach exec exactly as they
// are on disk.
std::string program_text(const std::filesystem::path& path) {
    return path.native();
}

}  // namespace veltra::platform
