/*
 * Names PCI vendors and devices by scanning the raw pci.ids text line by line on every call, with
 * no index. Vendor lines sit at column 0, and their devices follow one tab in. each_line feeds
 * lines to a callback that can stop the scan, and named_line matches one indentation level and one
 * hex id.
 */
#include "hardware/linux/pci_ids.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "hardware/linux/tree_files.hpp"

namespace veltra::hardware::linux_tree {
namespace {

// Consulted only when the database has no line for the vendor, including when no database was
// found.
constexpr std::array<std::pair<std::uint16_t, std::string_view>, 7> known_vendors = {{
    {0x1002, "Advanced Micro Devices, Inc. [AMD/ATI]"},
    {0x1022, "Advanced Micro Devices, Inc. [AMD]"},
    {0x10de, "NVIDIA Corporation"},
    {0x10ec, "Realtek Semiconductor Co., Ltd."},
    {0x14e4, "Broadcom Inc. and subsidiaries"},
    {0x1af4, "Red Hat, Inc."},  // virtual machines' devices
    {0x8086, "Intel Corporation"},
}};

constexpr std::array<std::string_view, 3> database_paths = {
    "usr/share/misc/pci.ids", "usr/share/hwdata/pci.ids", "usr/share/pci.ids"};

std::string hex_id(std::uint16_t id) {
    // Lowercase and zero-padded to match the database: 0x10DE becomes 10de.
    return fmt::format("{:04x}", id);
}

// The name on a line "<id>  <name>" after `indent` tabs, when the id matches.
std::optional<std::string_view> named_line(std::string_view line, std::size_t indent,
                                           std::string_view id) {
    // The tab count must equal indent exactly, so a search one tab in skips two-tab subsystem
    // lines. The id must be followed by two spaces, so a longer id that merely starts with it is
    // rejected.
    if (line.size() < indent + id.size() + 2 || line.find_first_not_of('\t') != indent) {
        return std::nullopt;
    }
    line.remove_prefix(indent);
    if (!line.starts_with(id) || line.substr(id.size(), 2) != "  ") {
        return std::nullopt;
    }
    return line.substr(id.size() + 2);
}

// Calls `visit` with each line; stops when it answers true.
template <class Visit>
void each_line(std::string_view text, Visit visit) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Drops a trailing CR so that files with CRLF endings still match.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (visit(line) || end == std::string_view::npos) {
            return;
        }
        text.remove_prefix(end + 1);
    }
}

bool is_top_level(std::string_view line) {
    return !line.empty() && line.front() != '\t' && line.front() != '#';
}

}  // namespace

PciIds PciIds::load(const std::filesystem::path& root) {
    for (std::string_view relative : database_paths) {
        if (auto database = read_file(root / relative)) {
            return PciIds(std::move(*database));
        }
    }
    // With an empty database every scan finds nothing, so vendor_name falls back to known_vendors
    // and device_name gives nothing.
    return PciIds(std::string());
}

std::optional<std::string> PciIds::vendor_name(std::uint16_t vendor) const {
    std::optional<std::string> found;
    const std::string id = hex_id(vendor);
    each_line(database_, [&](std::string_view line) {
        if (auto name = named_line(line, 0, id)) {
            found = std::string(*name);
            return true;
        }
        return false;
    });
    if (found) {
        return found;
    }
    for (const auto& [known, name] : known_vendors) {
        if (known == vendor) {
            return std::string(name);
        }
    }
    return std::nullopt;
}

std::optional<std::string> PciIds::device_name(std::uint16_t vendor, std::uint16_t device) const {
    std::optional<std::string> found;
    const std::string vendor_id = hex_id(vendor);
    const std::string device_id = hex_id(device);
    bool in_vendor = false;
    // in_vendor turns on at the vendor's top-level line, and the scan ends at the next top-level
    // line. A matching device id under another vendor is therefore never taken. Comment and blank
    // lines neither start nor end the block.
    each_line(database_, [&](std::string_view line) {
        if (is_top_level(line)) {
            if (in_vendor) {
                return true;  // the vendor's devices are over
            }
            in_vendor = named_line(line, 0, vendor_id).has_value();
            return false;
        }
        if (in_vendor) {
            if (auto name = named_line(line, 1, device_id)) {
                found = std::string(*name);
                return true;
            }
        }
        return false;
    });
    return found;
}

std::string short_form(std::string_view name) {
    const std::size_t close = name.rfind(']');
    const std::size_t open = close == std::string_view::npos ? close : name.rfind('[', close);
    // No brackets, or empty ones, leave the name whole; Advanced Micro Devices, Inc. [AMD/ATI]
    // gives AMD/ATI.
    if (open == std::string_view::npos || close == open + 1) {
        return std::string(name);
    }
    return std::string(name.substr(open + 1, close - open - 1));
}

}  // namespace veltra::hardware::linux_tree
