/*
 * Implements LogFile on Windows over a HANDLE, with INVALID_HANDLE_VALUE marking a moved-from or
 * closed file. Errors become the system's message text followed by the numeric code.
 */
#include <windows.h>

#include <climits>

#include <fmt/format.h>

#include "logger/log_file.hpp"
#include "platform/folders.hpp"

namespace veltra::logger {
namespace {

HANDLE as_handle(LogFile::NativeHandle handle) {
    return static_cast<HANDLE>(handle);
}

std::string os_error_text(DWORD code) {
    wchar_t* raw = nullptr;
    // With ALLOCATE_BUFFER the call stores a buffer it allocated into raw, hence the cast of raw's
    // address. LocalFree releases that buffer below.
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
    std::wstring_view text{raw != nullptr ? raw : L"", raw != nullptr ? length : 0};
    // System messages end in a line break, which is trimmed here so the code follows directly. For
    // example, "Access is denied.\r\n" becomes "Access is denied.".
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.remove_suffix(1);
    }
    // An empty or missing message becomes "unknown error".
    std::string message =
        text.empty() ? std::string{"unknown error"} : platform::utf8_from_wide(text);
    LocalFree(raw);
    return fmt::format("{} (os error {})", message, code);
}

}  // namespace

LogFile::LogFile(LogFile&& other) noexcept : handle_(other.handle_) {
    other.handle_ = INVALID_HANDLE_VALUE;
}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = INVALID_HANDLE_VALUE;
    }
    return *this;
}

LogFile::~LogFile() {
    close();
}

void LogFile::close() {
    if (as_handle(handle_) != INVALID_HANDLE_VALUE) {
        CloseHandle(as_handle(handle_));
        handle_ = INVALID_HANDLE_VALUE;
    }
}

std::expected<LogFile, std::string> LogFile::create(const std::filesystem::path& path) {
    // CREATE_ALWAYS empties an existing file. The share flags let other processes read it, open it
    // for writing and delete it while this handle is open.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::unexpected(os_error_text(GetLastError()));
    }
    return LogFile{handle};
}

std::optional<std::uint64_t> LogFile::size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(as_handle(handle_), &size) || size.QuadPart < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

bool LogFile::write(std::string_view text) {
    while (!text.empty()) {
        // WriteFile takes a DWORD count, so each call sends at most INT_MAX bytes and the loop
        // continues with the rest.
        DWORD chunk = text.size() > static_cast<std::size_t>(INT_MAX)
                          ? static_cast<DWORD>(INT_MAX)
                          : static_cast<DWORD>(text.size());
        DWORD written = 0;
        // Zero bytes written counts as failure, so the loop cannot spin.
        if (!WriteFile(as_handle(handle_), text.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        text.remove_prefix(written);
    }
    return true;
}

}  // namespace veltra::logger
