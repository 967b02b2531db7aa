/*
 * Implements LogFile on POSIX over a raw file descriptor. A move hands the descriptor over and
 * leaves -1 behind, so only the current owner closes it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "logger/log_file.hpp"

namespace veltra::logger {
namespace {

constexpr int no_handle = -1;

std::string os_error_text(int code) {
    return fmt::format("{} (os error {})", std::generic_category().message(code), code);
}

}  // namespace

LogFile::LogFile(LogFile&& other) noexcept : handle_(other.handle_) {
    other.handle_ = no_handle;
}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = no_handle;
    }
    return *this;
}

LogFile::~LogFile() {
    close();
}

void LogFile::close() {
    if (handle_ != no_handle) {
        ::close(handle_);
        handle_ = no_handle;
    }
}

std::expected<LogFile, std::string> LogFile::create(const std::filesystem::path& path) {
    // Truncates an existing file, keeps the descriptor out of programs this process executes, and
    // asks for mode 0644 before the umask applies.
    int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (handle == no_handle) {
        return std::unexpected(os_error_text(errno));
    }
    return LogFile{handle};
}

std::optional<std::uint64_t> LogFile::size() const {
    struct stat status {};
    if (::fstat(handle_, &status) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

bool LogFile::write(std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(handle_, text.data(), text.size());
        // A signal that interrupts the call retries it without losing any text.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte write counts as failure, so the loop cannot spin forever. A partial write
        // trims what went out and loops for the rest.
        if (written <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace veltra::logger
