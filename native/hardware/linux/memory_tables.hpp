#pragma once
// Memory modules from the firmware's SMBIOS "memory device" structures
// (type 17), either the raw table the kernel exposes (readable by root) or
// the copy that udev keeps of it for everyone.

#include <string_view>
#include <vector>

#include "hardware/hardware_info.hpp"

namespace veltra::hardware::linux_tree {

// The raw structure table (/sys/firmware/dmi/tables/DMI). Empty slots and
// modules without a manufacturer are left out.
std::vector<MemoryStick> memory_from_smbios(std::string_view table);

// udev's record of the DMI device (/run/udev/data/+dmi:id), whose lines
// "E:MEMORY_DEVICE_<n>_<FIELD>=<value>" describe the same modules.
std::vector<MemoryStick> memory_from_udev(std::string_view database);

}  // namespace veltra::hardware::linux_tree
