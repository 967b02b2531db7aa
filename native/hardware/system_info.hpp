#pragma once
// The system-information log: once at start-up, what is wrong with the PC's
// environment, as warnings: failed hardware queries, a missing PawnIO driver,
// a companion that does not run. A healthy PC adds no line.
//
// On Linux "healthy" means: /proc/cpuinfo and /sys/block can be read, the
// firmware's memory table names at least one module (the raw table needs root;
// udev's copy of it is readable by everyone), /sys/class/dmi/id names the
// mainboard, and the companion runs. No driver is needed there.

#include <functional>

#include "driver/pawnio.hpp"
#include "hardware/hardware_source.hpp"

namespace veltra::hardware {

struct SystemInfoSources {
    HardwareSource& hardware;
    driver::DriverChore& driver;
    std::function<bool()> companion_running;
};

// The hardware summary, the driver status, then the companion check (warning
// "硬件监控服务: 未运行", target qorv_client_lib::logger). The caller keeps it
// to once per process.
void log_system_info(const SystemInfoSources& sources);

// With the platform's own sources.
void log_system_info();

}  // namespace veltra::hardware
