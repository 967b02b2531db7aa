// Memory modules from SMBIOS type-17 structures and from udev's copy of them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hardware/linux/memory_tables.hpp"
#include "hardware/tests/record_printer.hpp"

namespace veltra::hardware::linux_tree {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One structure: `formatted` after the 4-byte header, then its strings.
std::string structure(std::uint8_t type, std::vector<std::uint8_t> formatted,
                      const std::vector<std::string>& strings) {
    // The header holds the type, the total length counting the 4 header bytes, then a two-byte
    // handle. For 36 formatted bytes the length byte is 40.
    std::string bytes;
    bytes.push_back(static_cast<char>(type));
    bytes.push_back(static_cast<char>(formatted.size() + 4));
    bytes.append("\x01\x00", 2);
    bytes.append(formatted.begin(), formatted.end());
    for (const std::string& text : strings) {
        bytes.append(text);
        bytes.push_back('\0');
    }
    // The string set ends with one more NUL, or with two NULs when there are no strings at all.
    bytes.append(strings.empty() ? std::string(2, '\0') : std::string(1, '\0'));
    return bytes;
}

void put16(std::vector<std::uint8_t>& at, std::size_t offset, std::uint16_t value) {
    // Offsets count from the start of the structure, so 4 is taken off to index `formatted`; the
    // low byte goes first.
    at[offset - 4] = static_cast<std::uint8_t>(value);
    at[offset - 4 + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::vector<std::uint8_t>& at, std::size_t offset, std::uint32_t value) {
    // The low half goes at the offset and the high half two bytes later.
    put16(at, offset, static_cast<std::uint16_t>(value));
    put16(at, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

// Builds one type-17 structure. The defaults describe a 16 GB (16384 MB), 64-bit, 3200 module in
// "DIMM A1".
struct Module {
    std::uint16_t size = 16384;  // MB
    std::uint16_t data_width = 64;
    std::uint16_t speed = 3200;
    std::string locator = "DIMM A1";
    std::string manufacturer = "Maker";
    std::uint32_t extended_size = 0;
    std::uint32_t extended_speed = 0;
    std::size_t length = 0x28;  // SMBIOS 2.8

    std::string bytes() const {
        std::vector<std::uint8_t> formatted(length - 4, 0);
        // The locator is string 1; the manufacturer, when written, is string 2.
        std::vector<std::string> strings{locator};
        put16(formatted, 0x0A, data_width);
        put16(formatted, 0x0C, size);
        // Points the field at offset 0x10 at string 1, the locator.
        formatted[0x10 - 4] = 1;
        // Each later field is written only when the chosen length still reaches it, as in shorter,
        // older structures.
        if (length > 0x16) {
            put16(formatted, 0x15, speed);
        }
        if (length > 0x17 && !manufacturer.empty()) {
            strings.push_back(manufacturer);
            formatted[0x17 - 4] = 2;
        }
        if (length >= 0x20) {
            put32(formatted, 0x1C, extended_size);
        }
        if (length >= 0x58) {
            put32(formatted, 0x54, extended_speed);
        }
        return structure(17, formatted, strings);
    }
};

TEST(MemoryFromSmbios, ReadsEveryPopulatedModuleWithAManufacturer) {
    Module padded;
    padded.manufacturer = "Maker   ";
    Module empty_slot;
    empty_slot.size = 0;
    Module anonymous;
    anonymous.manufacturer.clear();
    Module big;
    // A size of 0x7FFF with an extended size of 65536 MB is expected as 64 GB, and a data width of
    // 0xFFFF is expected as 0.
    big.size = 0x7FFF;
    big.extended_size = 65536;
    big.locator = "DIMM B1";
    big.data_width = 0xFFFF;
    Module small;
    // The 0x8000 bit marks the size as KB, so 512 KB is expected as 0 GB. A speed of 0xFFFF in a
    // 0x5C-long structure is expected to take the extended speed, 8000.
    small.size = 0x8000 | 512;  // 512 KB
    small.speed = 0xFFFF;
    small.length = 0x5C;
    small.extended_speed = 8000;
    // The leading type-0 structure with its strings and the trailing type-127 end marker must be
    // passed over. The empty slot and the module without a manufacturer give no record, and the
    // padded manufacturer comes back trimmed.
    const std::string table = structure(0, std::vector<std::uint8_t>(20, 0), {"BIOS", "1.0"}) +
                              padded.bytes() + empty_slot.bytes() + anonymous.bytes() +
                              big.bytes() + small.bytes() + structure(127, {}, {});
    EXPECT_THAT(memory_from_smbios(table),
                ElementsAre(MemoryStick{"Maker", 16, 3200, "DIMM A1", 64},
                            MemoryStick{"Maker", 64, 3200, "DIMM B1", 0},
                            MemoryStick{"Maker", 0, 8000, "DIMM A1", 64}));
}

TEST(MemoryFromSmbios, OldShortStructuresHaveNoManufacturer) {
    Module old;
    old.length = 0x15;  // SMBIOS 2.1: no speed, no manufacturer
    // A length of 0x15 stops before the manufacturer field, so the module is dropped.
    EXPECT_THAT(memory_from_smbios(old.bytes()), IsEmpty());
}

TEST(MemoryFromSmbios, StopsAtTheEndMarkerAndAtBrokenStructures) {
    const std::string module = Module{}.bytes();
    // Nothing after an end marker is read.
    EXPECT_THAT(memory_from_smbios(structure(127, {}, {}) + module), IsEmpty());
    // A table cut anywhere, even one byte short, gives no module at all rather than a partial one.
    for (std::size_t cut : {std::size_t{1}, std::size_t{10}, module.size() - 1}) {
        EXPECT_THAT(memory_from_smbios(module.substr(0, cut)), IsEmpty()) << cut;
    }
    std::string bad_length = module;
    // A length of 2, shorter than the header itself, stops the walk, so the good module after it
    // is lost too.
    bad_length[1] = 2;
    EXPECT_THAT(memory_from_smbios(bad_length + module), IsEmpty());
    EXPECT_THAT(memory_from_smbios(""), IsEmpty());
}

TEST(MemoryFromUdev, GroupsTheFieldsByModuleNumber) {
    // Only the "E:MEMORY_DEVICE_<n>_" lines count; the "S:" line and the array count are ignored.
    const std::string database =
        "S:something\n"
        "E:MEMORY_ARRAY_NUM_DEVICES=4\n"
        "E:MEMORY_DEVICE_10_PRESENT=1\n"
        "E:MEMORY_DEVICE_10_MANUFACTURER=Late\n"
        "E:MEMORY_DEVICE_10_SIZE=8589934592\n"
        "E:MEMORY_DEVICE_0_PRESENT=1\n"
        "E:MEMORY_DEVICE_0_SIZE=17179869184\n"
        "E:MEMORY_DEVICE_0_SPEED_MTS=3200\n"
        "E:MEMORY_DEVICE_0_MANUFACTURER=Maker\n"
        "E:MEMORY_DEVICE_0_LOCATOR=DIMM A1\n"
        "E:MEMORY_DEVICE_0_DATA_WIDTH=64\n"
        "E:MEMORY_DEVICE_1_PRESENT=0\n"
        "E:MEMORY_DEVICE_1_MANUFACTURER=Empty slot\n"
        "E:MEMORY_DEVICE_2_SIZE=1073741824\n"
        "E:MEMORY_DEVICE_x_SIZE=1\n";
    // Records come out by module number, 0 before 10 even though 10 comes first, and sizes in
    // bytes become GB: 17179869184 is 16 and 8589934592 is 8. No record comes from module 1 with
    // PRESENT=0, from module 2 with neither PRESENT nor a manufacturer, or from the non-numeric
    // "x". Missing fields are 0 or empty.
    EXPECT_THAT(memory_from_udev(database),
                ElementsAre(MemoryStick{"Maker", 16, 3200, "DIMM A1", 64},
                            MemoryStick{"Late", 8, 0, "", 0}));
}

}  // namespace
}  // namespace veltra::hardware::linux_tree
