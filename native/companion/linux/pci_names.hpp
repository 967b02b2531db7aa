#pragma once
// Marketing names of graphics cards from the PCI id database (pci.ids).

#include <filesystem>
#include <string>

namespace veltra::companion {

// "AMD Radeon RX 6600" for vendor "0x1002" and device "0x73ff", looked up in
// the pci.ids below `root` (usr/share/misc, usr/share/hwdata). Without a
// database entry the vendor alone ("AMD GPU"), empty for an unknown vendor.
std::string gpu_display_name(const std::filesystem::path& root, std::string_view vendor_id,
                             std::string_view device_id);

}  // namespace veltra::companion
