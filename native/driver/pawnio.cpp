/*
 * Runs the start-up driver step. The driver is checked on the calling thread, and when it is
 * absent the install runs on a detached thread. That thread works on a copy of the application's
 * resource folder and checks again after installing. Every failure, including a thread that cannot
 * start, is logged rather than returned, so start-up never stops on the driver.
 */
#include "driver/pawnio.hpp"

#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "logger/log.hpp"

namespace veltra::driver {
namespace {

// What the install thread keeps of the application: its resource folder,
// resolved before the thread starts, so the thread outlives nothing it uses.
class ResolvedAppHandle final : public platform::AppHandle {
  public:
    // Reads the resource folder once, on the starting thread, while the source handle is still
    // alive.
    explicit ResolvedAppHandle(const platform::AppHandle& app)
        : resource_dir_(app.resource_dir()) {}
    std::optional<std::filesystem::path> resource_dir() const override { return resource_dir_; }

  private:
    std::optional<std::filesystem::path> resource_dir_;
};

}  // namespace

std::expected<void, std::string> start_detached_thread(std::function<void()> job) {
    try {
        // The std::thread constructor throws std::system_error when no thread can be made; detach
        // lets the job run on after this call returns.
        std::thread(std::move(job)).detach();
        return {};
    } catch (const std::system_error& error) {
        return std::unexpected(std::string(error.what()));
    }
}

void check_and_install_driver(DriverChore& chore, const platform::AppHandle& app,
                              const ThreadStarter& start_thread) {
    if (chore.check_pawnio_driver()) {
        return;
    }
    log::warn(log::DRIVER_TARGET, "未检测到 pawnio 驱动，后台异步尝试安装...");
    // The shared pointer to a const copy is captured by value, so the resolved folder lives as
    // long as the job. The chore is captured by reference and must outlive the thread.
    auto copy = std::make_shared<const ResolvedAppHandle>(app);
    auto started = start_thread([&chore, copy] { driver_install_thread(chore, *copy); });
    if (!started) {
        log::error(log::DRIVER_TARGET, "[后台] 驱动安装失败（不影响主程序运行）: {}",
                   started.error());
    }
}

void driver_install_thread(DriverChore& chore, const platform::AppHandle& app) {
    auto installed = chore.install_pawnio_driver(app);
    if (!installed) {
        log::error(log::DRIVER_TARGET, "[后台] 驱动安装失败（不影响主程序运行）: {}",
                   installed.error());
        return;
    }
    // A successful install only warns here when the second check still finds nothing.
    if (!chore.check_pawnio_driver()) {
        log::warn(log::DRIVER_TARGET, "[后台] 驱动安装后验证失败（不影响主程序运行）");
    }
}

void log_driver_status(DriverChore& chore) {
    if (!chore.check_pawnio_driver()) {
        log::warn(log::DRIVER_TARGET, "PawnIO驱动: 未安装");
    }
}

}  // namespace veltra::driver
