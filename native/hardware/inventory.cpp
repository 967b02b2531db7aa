/*
 * Fills one HardwareInfo query by query from any HardwareSource, and turns failed queries into log
 * warnings. The summary asks the source again instead of reusing an inventory.
 */
#include "hardware/inventory.hpp"

#include <utility>

#include "logger/log.hpp"

namespace veltra::hardware {

std::expected<HardwareInfo, std::string> get_static_hardware_info(HardwareSource& source) {
    // The CPU query runs first, so when it fails no later query runs.
    auto cpu = source.get_cpu_info();
    if (!cpu) {
        return std::unexpected(std::move(cpu.error()));
    }
    HardwareInfo info;
    info.cpu = std::move(*cpu);
    info.gpu = source.get_gpu_info();
    info.memory_sticks = source.get_memory_sticks();
    // The mainboard error text is dropped here.
    if (auto board = source.get_motherboard_info()) {
        info.motherboard = std::move(*board);
    }
    info.network_adapters = source.get_network_adapters();
    info.sound_devices = source.get_sound_devices();
    // The disk query runs last, so its failure discards everything gathered before it.
    auto disks = source.get_physical_disks();
    if (!disks) {
        return std::unexpected(std::move(disks.error()));
    }
    info.physical_disks = std::move(*disks);
    return info;
}

void log_hardware_summary(HardwareSource& source) {
    if (!source.get_cpu_info()) {
        log::warn(log::HARDWARE_TARGET, "无法获取CPU信息");
    }
    if (source.get_memory_sticks().empty()) {
        log::warn(log::HARDWARE_TARGET, "无法获取内存信息");
    }
    if (!source.get_motherboard_info()) {
        log::warn(log::HARDWARE_TARGET, "无法获取主板信息");
    }
    if (!source.get_physical_disks()) {
        log::warn(log::HARDWARE_TARGET, "无法获取硬盘信息");
    }
}

}  // namespace veltra::hardware
