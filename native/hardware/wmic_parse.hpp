#pragma once
// The "/value" output of `wmic` ("Key=value" lines, instances separated by
// blank lines) turned into records. Values are taken verbatim; numbers that do
// not parse leave their member as it was.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "hardware/hardware_info.hpp"

namespace veltra::hardware {

inline constexpr const char* no_motherboard_text = "未能获取到主板信息";

// The last value of each key wins; `cores` is left 0.
CpuInfo parse_cpu_info(std::string_view output);
// Never empty: without a named adapter, one "未知设备".
std::vector<GpuInfo> parse_gpu_info(std::string_view output);
std::vector<MemoryStick> parse_memory_sticks(std::string_view output);
// Fails with "未能获取到主板信息" when manufacturer and product are both empty.
std::expected<Motherboard, std::string> parse_motherboard_info(std::string_view output);
std::vector<NetworkAdapter> parse_network_adapters(std::string_view output);
std::vector<SoundDevice> parse_sound_devices(std::string_view output);
std::vector<PhysicalDisk> parse_physical_disks(std::string_view output);

// NetConnectionStatus as a word: 0 "Disconnected", 1 "Connecting",
// 2 "Connected", 7 "Media disconnected", anything else "Unknown".
std::string network_status_word(std::string_view value);

}  // namespace veltra::hardware
