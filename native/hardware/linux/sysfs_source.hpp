#pragma once
// Hardware facts on Linux, read from procfs and sysfs (and the pci.ids
// database) below a root folder, "/" for the running system:
// - CPU: /proc/cpuinfo (model name, vendor_id, Serial) and the core topology;
// - display adapters: /sys/class/drm/card<N>/device, named through pci.ids;
// - memory modules: the SMBIOS table, else udev's copy of it;
// - mainboard: /sys/class/dmi/id/board_vendor and board_name;
// - network adapters: /sys/class/net (not the loopback);
// - sound devices: /proc/asound/cards;
// - physical disks: /sys/block entries backed by a device; the boot disk is
//   the one that holds the root file system (through partitions and
//   device-mapper layers).

#include <filesystem>

#include "hardware/hardware_source.hpp"

namespace veltra::hardware {

class SysfsHardwareSource final : public HardwareSource {
  public:
    explicit SysfsHardwareSource(std::filesystem::path root) : root_(std::move(root)) {}

    std::expected<CpuInfo, std::string> get_cpu_info() override;
    std::vector<GpuInfo> get_gpu_info() override;
    std::vector<MemoryStick> get_memory_sticks() override;
    std::expected<Motherboard, std::string> get_motherboard_info() override;
    std::vector<NetworkAdapter> get_network_adapters() override;
    std::vector<SoundDevice> get_sound_devices() override;
    std::expected<std::vector<PhysicalDisk>, std::string> get_physical_disks() override;

  private:
    std::filesystem::path root_;
};

}  // namespace veltra::hardware
