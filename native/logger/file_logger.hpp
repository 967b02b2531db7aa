#pragma once
// The process's file logger: `install_logger` registers it with the facade at
// start, `init_logger` opens app.log once the application exists.

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logger/log.hpp"
#include "logger/log_file.hpp"
#include "logger/log_state.hpp"
#include "platform/app_handle.hpp"
#include "platform/folders.hpp"

namespace veltra::logger {

inline constexpr std::string_view LOG_LEVEL_VARIABLE = "VELTRAMONDE_LOG_LEVEL";

using MakeLogState = std::function<std::expected<std::unique_ptr<LogState>, std::string>()>;

// Set at most once per process, never replaced or torn down.
class ProcessLogState {
  public:
    constexpr ProcessLogState() = default;
    ProcessLogState(const ProcessLogState&) = delete;
    ProcessLogState& operator=(const ProcessLogState&) = delete;

    // Null until set.
    LogState* get() const { return published_.load(std::memory_order_acquire); }

    // Runs `make` and keeps its state, unless a state is already set:
    // "日志记录器已初始化". Calls are serialised, so `make` never runs beside
    // another set and never once a state is kept.
    std::expected<void, std::string> set_with(const MakeLogState& make);

  private:
    std::atomic<LogState*> published_{nullptr};
};

extern ProcessLogState LOG_STATE;

// The facade's logger; reads LOG_STATE on every call.
class FileLogger final : public log::Logger {
  public:
    bool enabled(log::Level level, std::string_view target) const override;
    void write(const log::Record& record) override;
    void flush() override;
};

// Registers FileLogger with the facade; fails when a logger is already set.
std::expected<void, std::string> install_logger();

// Reads the level, opens the log file at the first place that takes it, sets
// LOG_STATE and raises the facade's maximum level.
std::expected<void, std::string> init_logger(const platform::AppHandle& app);

// The level named by VELTRAMONDE_LOG_LEVEL.
log::LevelFilter log_level_from_environment();

// The places for app.log in order of preference: the resource folder's
// resources/logs, the executable's folder's resources/logs, the local
// application data's "Tessivo Client"/logs, and that last one relative.
std::vector<std::filesystem::path> log_file_candidates(const platform::AppHandle& app,
                                                       const platform::Folders& folders);

// The first place of the list, with its folder created (failures ignored).
std::filesystem::path log_file_path(const platform::AppHandle& app);
std::filesystem::path log_file_path(const platform::AppHandle& app,
                                    const platform::Folders& folders);

struct OpenedLogFile {
    std::filesystem::path path;
    LogFile file;
};

// Opens the first candidate that can be opened; when none can, the first one's
// error.
std::expected<OpenedLogFile, std::string> open_first_log_file(
    const std::vector<std::filesystem::path>& candidates);

}  // namespace veltra::logger
