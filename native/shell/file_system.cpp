/*
 * Reads a whole file into memory and turns a path into UTF-8 text. One implementation is for
 * Windows and one for POSIX, chosen at compile time. Both readers fill a 64 KiB buffer until a
 * read returns zero bytes and append each chunk to the content. Both close the file on every path
 * after opening it. Failures carry the operating system's message for the error code.
 */
#include "shell/file_system.hpp"

#include <array>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "platform/process_runner.hpp"
#include "platform/windows_command_line.hpp"

namespace veltra::shell {

namespace {

std::string os_error_text(int error) {
    // system_category maps the raw code to the platform's message: GetLastError values on Windows,
    // errno values elsewhere.
    return std::system_category().message(error);
}

}  // namespace

#ifdef _WIN32

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
    // Sharing read, write and delete lets the file be read while another process has it open, or
    // even removes it.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::unexpected(os_error_text(static_cast<int>(::GetLastError())));
    }
    std::string content;
    std::array<char, 65536> buffer{};
    std::expected<std::string, std::string> result;
    while (true) {
        DWORD count = 0;
        // A failed read ends the loop with the OS message, and the content read before it is
        // dropped.
        if (!::ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &count, nullptr)) {
            result = std::unexpected(os_error_text(static_cast<int>(::GetLastError())));
            break;
        }
        if (count == 0) {
            result = std::move(content);
            break;
        }
        content.append(buffer.data(), count);
    }
    ::CloseHandle(file);
    return result;
}

std::string path_text(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    // The wide native path is copied unit by unit into UTF-16. Unpaired surrogates in a file name
    // therefore come out as U+FFFD.
    return platform::utf8_from_utf16(std::u16string(native.begin(), native.end()));
}

#else

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(os_error_text(errno));
    }
    std::string content;
    std::array<char, 65536> buffer{};
    std::expected<std::string, std::string> result;
    while (true) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        // A read interrupted by a signal is retried instead of being reported as an error.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            result = std::unexpected(os_error_text(errno));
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
    // Native paths are plain bytes here and need not be valid UTF-8, so they go through the lossy
    // decode.
    return platform::decode_utf8_lossy(path.native());
}

#endif

}  // namespace veltra::shell
