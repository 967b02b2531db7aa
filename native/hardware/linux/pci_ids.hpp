#pragma once
// Names of PCI vendors and devices from the pci.ids database (pciutils or
// hwdata), looked up below a root folder. Without a database the best-known
// vendors of graphics, network and sound chips are still named.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltra::hardware::linux_tree {

class PciIds {
  public:
    // The first database found under `root`; an empty one when there is none.
    static PciIds load(const std::filesystem::path& root);
    explicit PciIds(std::string database) : database_(std::move(database)) {}

    std::optional<std::string> vendor_name(std::uint16_t vendor) const;
    std::optional<std::string> device_name(std::uint16_t vendor, std::uint16_t device) const;

  private:
    std::string database_;
};

// The text inside the last square brackets ("GA104 [GeForce RTX 3070]" gives
// "GeForce RTX 3070"), else the whole text.
std::string short_form(std::string_view name);

}  // namespace veltra::hardware::linux_tree
