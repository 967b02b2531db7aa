#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logger/log.hpp"
#include "platform/app_handle.hpp"
#include "platform/folders.hpp"

namespace veltra::logger::testing {

// A fresh folder of its own under the system's temporary folder, removed after.
class TempDir {
  public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }
    // Leaves the folder in place when this object goes.
    void keep() { keep_ = true; }

  private:
    std::filesystem::path path_;
    bool keep_ = false;
};

std::string read_file(const std::filesystem::path& path);
std::vector<std::string> read_lines(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);

// Sets an environment variable (nullopt removes it).
void set_environment(const std::string& name, const std::optional<std::string>& value);

class FakeApp final : public platform::AppHandle {
  public:
    explicit FakeApp(std::optional<std::filesystem::path> resource_dir)
        : resource_dir_(std::move(resource_dir)) {}
    std::optional<std::filesystem::path> resource_dir() const override { return resource_dir_; }

  private:
    std::optional<std::filesystem::path> resource_dir_;
};

struct FakeFolders final : platform::Folders {
    std::optional<std::filesystem::path> executable;
    std::optional<std::filesystem::path> local;

    std::optional<std::filesystem::path> executable_path() const override { return executable; }
    std::optional<std::filesystem::path> local_app_data() const override { return local; }
    std::optional<std::filesystem::path> roaming_app_data() const override { return std::nullopt; }
    std::optional<std::string> user_name() const override { return std::nullopt; }
};

// Matches one whole log line (without its line feed) and captures the level,
// the target and the message.
inline constexpr const char* LINE_PATTERN =
    R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] \[(ERROR|WARN|INFO|DEBUG|TRACE)\] \[([^\]]*)\] (.*)$)";

struct LogEntry {
    std::string level;
    std::string target;
};

// The level and target of every line of the file whose message is `message`.
std::vector<LogEntry> entries_with_message(const std::filesystem::path& path,
                                           std::string_view message);

// The process-wide logger as the host sets it up, done once per process: the
// level variable says "WARN", the logger is installed, one record is written
// before `init_logger`, then `init_logger` runs with a resource folder of its own.
struct ProcessLogSetup {
    ProcessLogSetup();

    TempDir resource_dir;
    std::filesystem::path log_path;
    log::LevelFilter max_level_before_init;
    bool enabled_before_init;
    std::expected<void, std::string> install_result;
    std::expected<void, std::string> init_result;
};

inline constexpr std::string_view BEFORE_INIT_MESSAGE = "written before init_logger";

const ProcessLogSetup& process_log_setup();

}  // namespace veltra::logger::testing
