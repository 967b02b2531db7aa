#pragma once
// How many physical processor cores the PC has (not logical processors).

#include <cstdint>
#include <filesystem>

namespace veltra::platform {

// 0 when the system does not tell.
std::uint64_t physical_core_count();

#ifndef _WIN32
// The same, read from the sysfs and procfs trees below `root` ("/" for the
// running system): distinct (package, die, core) triples of the CPU topology,
// else distinct (physical id, core id) pairs of /proc/cpuinfo.
std::uint64_t physical_core_count(const std::filesystem::path& root);
#endif

}  // namespace veltra::platform
