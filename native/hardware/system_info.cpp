/*
 * Writes the start-up system-information log: the hardware summary, then the driver status, then
 * one warning when the companion check is absent or answers false. The form without arguments
 * passes the platform's hardware source, its driver chore and a check run through the system
 * process runner.
 */
#include "hardware/system_info.hpp"

#include "hardware/inventory.hpp"
#include "logger/log.hpp"
#include "platform/process_runner.hpp"
#include "shell/companion.hpp"

namespace veltra::hardware {

void log_system_info(const SystemInfoSources& sources) {
    log_hardware_summary(sources.hardware);
    driver::log_driver_status(sources.driver);
    // An empty function counts as a companion that is not running, so an empty function is never
    // called.
    if (!sources.companion_running || !sources.companion_running()) {
        log::warn(log::LOGGER_TARGET, "硬件监控服务: 未运行");
    }
}

void log_system_info() {
    log_system_info(SystemInfoSources{
        system_hardware_source(), driver::system_driver_chore(),
        [] { return shell::is_companion_running(platform::system_process_runner()); }});
}

}  // namespace veltra::hardware
