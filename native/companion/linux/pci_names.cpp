/*
 * Turns a PCI vendor and device id pair, as sysfs gives them, into a card name by scanning pci.ids
 * files below a root folder. look_up reads the database line by line: lines with no leading tab
 * name vendors, lines with one tab name devices of the vendor above, and lines with two tabs are
 * subsystems and are skipped. gpu_display_name normalises both ids and tries two database
 * locations in turn. It prefers a short brand for four known vendors over the database's vendor
 * name, and keeps only the bracketed product part of the device name.
 */
#include "companion/linux/pci_names.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <optional>
#include <utility>

#include "companion/linux/sysfs.hpp"

namespace veltra::companion {
namespace {

// `device` stays empty when the vendor's line was found but none of its device lines matched.
struct DatabaseNames {
    std::string vendor;
    std::optional<std::string> device;
};

// sysfs gives "0x10de"; pci.ids has "10de".
std::string plain_id(std::string_view id) {
    // Example: " 0x10DE\n" becomes "10de".
    id = sysfs::trim(id);
    if (id.starts_with("0x") || id.starts_with("0X")) {
        id.remove_prefix(2);
    }
    std::string lower(id);
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// A database line "<id>  <name>" (after the tabs that say its level).
std::optional<std::string> name_for(std::string_view line, std::string_view id) {
    // The id must be followed by a space, so "10de" never matches a line for "10de1". The length
    // test leaves room for at least one name character after the id and separator.
    if (line.size() <= id.size() + 2 || !line.starts_with(id) || line[id.size()] != ' ') {
        return std::nullopt;
    }
    return std::string(sysfs::trim(line.substr(id.size())));
}

std::optional<DatabaseNames> look_up(const std::filesystem::path& database,
                                     const std::string& vendor, const std::string& device) {
    std::ifstream in(database);
    std::optional<DatabaseNames> found;
    for (std::string line; std::getline(in, line);) {
        // Drops the carriage return of files saved with CRLF line ends.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // Exactly one leading tab marks a device line; a line of just a tab also counts.
        const bool device_line = line.front() == '\t' && (line.size() < 2 || line[1] != '\t');
        // Until the vendor is found, only top-level lines are compared.
        if (!found) {
            if (line.front() != '\t') {
                if (auto name = name_for(line, vendor)) {
                    found = DatabaseNames{std::move(*name), std::nullopt};
                }
            }
        } else if (device_line) {
            if (auto name = name_for(std::string_view(line).substr(1), device)) {
                found->device = std::move(name);
                return found;
            }
        } else if (line.front() != '\t') {
            // Any top-level line ends the block, including the class list that follows the
            // vendors.
            return found;  // the vendor's block has ended
        }
    }
    // A missing file fails the first getline and gives nullopt; a vendor without the device gives
    // its name alone.
    return found;
}

std::optional<std::string> vendor_brand(const std::string& vendor) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> brands = {{
        {"1002", "AMD"},
        {"1022", "AMD"},
        {"10de", "NVIDIA"},
        {"8086", "Intel"},
    }};
    for (const auto& [id, brand] : brands) {
        if (id == vendor) {
            return std::string(brand);
        }
    }
    return std::nullopt;
}

// "Navi 23 [Radeon RX 6600/6600 XT/6600M]" → "Radeon RX 6600/6600 XT/6600M".
std::string product_of(const std::string& device) {
    const auto open = device.rfind('[');
    // Needs a closing bracket at the very end and at least one character inside it; otherwise the
    // whole device name is kept.
    if (open != std::string::npos && device.back() == ']' && open + 2 < device.size()) {
        return device.substr(open + 1, device.size() - open - 2);
    }
    return device;
}

}  // namespace

std::string gpu_display_name(const std::filesystem::path& root, std::string_view vendor_id,
                             std::string_view device_id) {
    const auto vendor = plain_id(vendor_id);
    const auto device = plain_id(device_id);
    // An empty vendor id skips every lookup.
    if (vendor.empty()) {
        return {};
    }
    const auto brand = vendor_brand(vendor);
    for (const auto* database : {"usr/share/misc/pci.ids", "usr/share/hwdata/pci.ids"}) {
        const auto names = look_up(root / database, vendor, device);
        // A vendor-only match does not end the search, so hwdata is still tried when misc lacks
        // the device.
        if (names && names->device) {
            return (brand ? *brand : names->vendor) + " " + product_of(*names->device);
        }
    }
    // The database's own vendor name is used only together with a device, so an unknown vendor
    // without one gives an empty string.
    return brand ? *brand + " GPU" : std::string();
}

}  // namespace veltra::companion
