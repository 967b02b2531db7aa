#pragma once
// Where the static hardware facts come from: `wmic` on Windows, /proc and
// /sys on Linux. Every query runs afresh; a source keeps no state between
// calls, and several calls may run at once.

#include <expected>
#include <string>
#include <vector>

#include "hardware/hardware_info.hpp"

namespace veltra::hardware {

class HardwareSource {
  public:
    virtual ~HardwareSource() = default;

    virtual std::expected<CpuInfo, std::string> get_cpu_info() = 0;
    // Never empty: without a known adapter, one "未知设备".
    virtual std::vector<GpuInfo> get_gpu_info() = 0;
    // Empty when the facts cannot be read.
    virtual std::vector<MemoryStick> get_memory_sticks() = 0;
    virtual std::expected<Motherboard, std::string> get_motherboard_info() = 0;
    virtual std::vector<NetworkAdapter> get_network_adapters() = 0;
    virtual std::vector<SoundDevice> get_sound_devices() = 0;
    virtual std::expected<std::vector<PhysicalDisk>, std::string> get_physical_disks() = 0;
};

// The source of the platform the program was built for.
HardwareSource& system_hardware_source();

}  // namespace veltra::hardware
