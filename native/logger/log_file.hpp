#pragma once
// The open log file: written without a buffer, one write per line, shared with
// other processes so they may read, write and delete it while it is open.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltra::logger {

class LogFile {
  public:
#ifdef _WIN32
    using NativeHandle = void*;
#else
    using NativeHandle = int;
#endif

    LogFile(LogFile&& other) noexcept;
    LogFile& operator=(LogFile&& other) noexcept;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile();

    // Creates the file or empties it; writing starts at its beginning.
    static std::expected<LogFile, std::string> create(const std::filesystem::path& path);

    std::optional<std::uint64_t> size() const;
    // The whole text in one write; false when it did not all reach the file.
    bool write(std::string_view text);

  private:
    explicit LogFile(NativeHandle handle) : handle_(handle) {}
    void close();

    NativeHandle handle_;
};

// Creates the file's folder with all missing parents (a failure there is the
// answer), then creates or empties the file.
std::expected<LogFile, std::string> open_log_file(const std::filesystem::path& path);

}  // namespace veltra::logger
