/*
 * Reads whole files and turns paths into UTF-8 text on Windows. read_whole_file opens the file
 * with read, write and delete sharing, so files others hold open can still be read. It appends 64
 * KiB chunks until ReadFile reports zero bytes. A failed open or read returns the system's message
 * for the last error.
 */
#include <windows.h>

#include <array>
#include <system_error>

#include "platform/files.hpp"
#include "platform/windows_command_line.hpp"

namespace veltra::platform {

namespace {

std::string last_error_text() {
    return std::system_category().message(static_cast<int>(::GetLastError()));
}

}  // namespace

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::unexpected(last_error_text());
    }
    std::string content;
    std::array<char, 65536> buffer{};
    std::expected<std::string, std::string> result;
    while (true) {
        DWORD count = 0;
        if (!::ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &count, nullptr)) {
            // Content read before the failure is dropped; only the error text is returned.
            result = std::unexpected(last_error_text());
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
    // The native wide units are copied unit for unit as UTF-16, so any unpaired surrogate in a
    // path reaches utf8_from_utf16 unchanged.
    return utf8_from_utf16(std::u16string(native.begin(), native.end()));
}

// On Windows a program's text is the same as its path text.
std::string program_text(const std::filesystem::path& path) {
    return path_text(path);
}

}  // namespace veltra::platform
