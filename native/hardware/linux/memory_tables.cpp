/*
 * Reads memory modules in one of two ways: by walking an SMBIOS structure table, or by parsing
 * udev's key=value copy of the same fields. Structure holds views into the caller's table, so the
 * table must outlive it. next_structure advances a shared position so that each structure is seen
 * once. The udev path groups lines by module index before it builds any sticks.
 */
#include "hardware/linux/memory_tables.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "hardware/text.hpp"

namespace veltra::hardware::linux_tree {
namespace {

constexpr std::uint8_t memory_device_type = 17;
constexpr std::uint8_t end_of_table_type = 127;

// One structure: its formatted part and its strings (numbered from 1).
struct Structure {
    std::string_view formatted;
    std::vector<std::string_view> strings;

    // Offsets past the formatted part read as 0, so a field that a shorter structure lacks looks
    // unset and never reads into the next structure.
    std::uint8_t byte(std::size_t offset) const {
        return offset < formatted.size() ? static_cast<std::uint8_t>(formatted[offset]) : 0;
    }
    // Little-endian: bytes 0x00 then 0x10 give 0x1000, which is 4096.
    std::uint16_t word(std::size_t offset) const {
        return static_cast<std::uint16_t>(byte(offset) | byte(offset + 1) << 8);
    }
    std::uint32_t dword(std::size_t offset) const {
        return static_cast<std::uint32_t>(word(offset)) |
               static_cast<std::uint32_t>(word(offset + 2)) << 16;
    }
    bool has(std::size_t offset, std::size_t size) const {
        return offset + size <= formatted.size();
    }
    // The byte at offset is a 1-based string number; 0, or a number past the list, gives empty
    // text.
    std::string text(std::size_t offset) const {
        const std::uint8_t number = byte(offset);
        if (number == 0 || number > strings.size()) {
            return {};
        }
        return std::string(trim_white_space(strings[number - 1]));
    }
};

// The next structure at `position`, which then points past it.
std::optional<Structure> next_structure(std::string_view table, std::size_t& position) {
    // The length byte at position+1 must cover at least the four header bytes; anything smaller,
    // or anything running past the table, ends the walk.
    if (position + 4 > table.size()) {
        return std::nullopt;
    }
    const auto length = static_cast<std::uint8_t>(table[position + 1]);
    if (length < 4 || position + length > table.size()) {
        return std::nullopt;
    }
    Structure structure{table.substr(position, length), {}};
    // The string area ends at the first double NUL after the formatted part. For Samsung, NUL,
    // DIMM A, NUL, NUL the list is Samsung and DIMM A. A structure with no strings meets the
    // double NUL at once and gets an empty list.
    const std::size_t strings_end = table.find(std::string_view("\0\0", 2), position + length);
    if (strings_end == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view strings = table.substr(position + length, strings_end - position - length);
    while (!strings.empty()) {
        const std::size_t end = strings.find('\0');
        structure.strings.push_back(strings.substr(0, end));
        strings.remove_prefix(end == std::string_view::npos ? strings.size() : end + 1);
    }
    position = strings_end + 2;
    return structure;
}

// The module's size in bytes; 0 for an empty slot or an unknown size.
std::uint64_t module_bytes(const Structure& device) {
    // The word is counted in MiB unless bit 15 is set: 8192 gives 8 GiB and 0x8200 gives 512 KiB.
    // 0x7FFF defers to the dword at 0x1C, also in MiB, so 65536 there gives 64 GiB. When that
    // dword is absent, 0x7FFF is taken as 32767 MiB.
    const std::uint16_t size = device.word(0x0C);
    if (size == 0 || size == 0xFFFF) {
        return 0;
    }
    if (size == 0x7FFF && device.has(0x1C, 4)) {
        return static_cast<std::uint64_t>(device.dword(0x1C) & 0x7FFFFFFF) << 20;
    }
    if (size & 0x8000) {
        return static_cast<std::uint64_t>(size & 0x7FFF) << 10;
    }
    return static_cast<std::uint64_t>(size) << 20;
}

std::uint32_t module_speed(const Structure& device) {
    if (!device.has(0x15, 2)) {
        return 0;
    }
    // 0xFFFF here moves the speed to the dword at 0x54; a structure too short for either field
    // gives 0.
    const std::uint16_t speed = device.word(0x15);
    if (speed == 0xFFFF) {
        return device.has(0x54, 4) ? device.dword(0x54) : 0;
    }
    return speed;
}

std::optional<MemoryStick> memory_stick(const Structure& device) {
    // An all-zero size word marks an empty slot. Empty slots and modules without a maker string
    // are both skipped.
    if (device.word(0x0C) == 0) {
        return std::nullopt;  // no module in this slot
    }
    MemoryStick stick;
    stick.manufacturer = device.has(0x17, 1) ? device.text(0x17) : std::string();
    if (stick.manufacturer.empty()) {
        return std::nullopt;
    }
    stick.size_gb = whole_gib_32(module_bytes(device));
    stick.frequency_mhz = module_speed(device);
    stick.slot = device.text(0x10);
    const std::uint16_t width = device.word(0x0A);
    stick.data_width = width == 0xFFFF ? 0 : width;
    return stick;
}

struct UdevModule {
    // std::less<> lets get() look a field up by string_view without building a std::string.
    std::map<std::string, std::string, std::less<>> fields;

    std::string_view get(std::string_view name) const {
        const auto found = fields.find(name);
        return found == fields.end() ? std::string_view() : std::string_view(found->second);
    }
};

// The index ends at the first underscore and the field name runs to the first '=', so
// E:MEMORY_DEVICE_0_SPEED_MTS=3200 files 3200 under SPEED_MTS of module 0. Lines with no index,
// underscore or '=' are dropped.
std::map<unsigned, UdevModule> udev_modules(std::string_view database) {
    constexpr std::string_view prefix = "E:MEMORY_DEVICE_";
    std::map<unsigned, UdevModule> modules;
    while (!database.empty()) {
        const std::size_t end = database.find('\n');
        std::string_view line = database.substr(0, end);
        database.remove_prefix(end == std::string_view::npos ? database.size() : end + 1);
        if (!line.starts_with(prefix)) {
            continue;
        }
        line.remove_prefix(prefix.size());
        const std::size_t underscore = line.find('_');
        const std::size_t equals = line.find('=');
        const auto index = parse_unsigned<unsigned>(line.substr(0, underscore));
        if (!index || underscore == std::string_view::npos || equals == std::string_view::npos ||
            equals < underscore) {
            continue;
        }
        // emplace keeps the first value when a field repeats for the same module.
        modules[*index].fields.emplace(
            std::string(line.substr(underscore + 1, equals - underscore - 1)),
            std::string(trim_white_space(line.substr(equals + 1))));
    }
    return modules;
}

}  // namespace

std::vector<MemoryStick> memory_from_smbios(std::string_view table) {
    std::vector<MemoryStick> sticks;
    std::size_t position = 0;
    // The walk stops at the end-of-table structure or at the first structure that cannot be
    // framed. Every other type is skipped.
    while (auto structure = next_structure(table, position)) {
        const std::uint8_t type = structure->byte(0);
        if (type == end_of_table_type) {
            break;
        }
        if (type == memory_device_type) {
            if (auto stick = memory_stick(*structure)) {
                sticks.push_back(std::move(*stick));
            }
        }
    }
    return sticks;
}

std::vector<MemoryStick> memory_from_udev(std::string_view database) {
    std::vector<MemoryStick> sticks;
    for (const auto& [index, module] : udev_modules(database)) {
        // A module is dropped when PRESENT is exactly 0 or no maker is named. Missing numbers
        // become 0, and sticks come out in ascending module index because the map is ordered.
        if (module.get("PRESENT") == "0" || module.get("MANUFACTURER").empty()) {
            continue;
        }
        MemoryStick stick;
        stick.manufacturer = std::string(module.get("MANUFACTURER"));
        stick.size_gb = whole_gib_32(parse_unsigned<std::uint64_t>(module.get("SIZE")).value_or(0));
        stick.frequency_mhz = parse_unsigned<std::uint32_t>(module.get("SPEED_MTS")).value_or(0);
        stick.slot = std::string(module.get("LOCATOR"));
        stick.data_width = parse_unsigned<std::uint32_t>(module.get("DATA_WIDTH")).value_or(0);
        sticks.push_back(std::move(stick));
    }
    return sticks;
}

}  // namespace veltra::hardware::linux_tree
