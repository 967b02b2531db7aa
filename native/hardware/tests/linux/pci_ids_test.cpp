// Vendor and device names from a pci.ids database below a root folder.

#include <gtest/gtest.h>

#include <string>

#include "hardware/linux/pci_ids.hpp"
#include "testing/fixture_tree.hpp"

namespace veltra::hardware::linux_tree {
namespace {

using platform::testing::FixtureTree;

// Covers a comment that holds an id, a device and a two-tab subsystem line under one vendor, the
// same device id under a second vendor, a CRLF line end and a class section.
const std::string database =
    "# comment 10de  Not a vendor\n"
    "10de  NVIDIA Corporation\n"
    "\t2484  GA104 [GeForce RTX 3070]\n"
    "\t\t1043 2484  A subsystem\n"
    "10df  Emulex Corporation\n"
    "\t2484  Not NVIDIA's device\n"
    "1af4  Red Hat, Inc.\n"
    "\t1041  Virtio 1.0 network device\r\n"
    "C 03  Display controller\n"
    "\t00  VGA compatible controller\n";

TEST(PciIds, LooksUpVendorsAndTheirOwnDevices) {
    const PciIds ids(database);
    EXPECT_EQ(ids.vendor_name(0x10de), "NVIDIA Corporation");
    EXPECT_EQ(ids.device_name(0x10de, 0x2484), "GA104 [GeForce RTX 3070]");
    // Device ids belong to their vendor: 0x2484 under 0x10df gives Emulex's line, not NVIDIA's.
    EXPECT_EQ(ids.device_name(0x10df, 0x2484), "Not NVIDIA's device");
    // The trailing carriage return is not part of the name.
    EXPECT_EQ(ids.device_name(0x1af4, 0x1041), "Virtio 1.0 network device");
    EXPECT_EQ(ids.device_name(0x10de, 0x1043), std::nullopt);  // a subsystem line
    EXPECT_EQ(ids.device_name(0x1af4, 0x0000), std::nullopt);
    // The lines of the class section are not read as vendors.
    EXPECT_EQ(ids.vendor_name(0x0003), std::nullopt);
}

TEST(PciIds, WithoutADatabaseTheBestKnownVendorsAreStillNamed) {
    // An empty database still names a few vendors from a built-in list, but no devices.
    const PciIds none(std::string{});
    EXPECT_EQ(none.vendor_name(0x8086), "Intel Corporation");
    EXPECT_EQ(none.vendor_name(0x1002), "Advanced Micro Devices, Inc. [AMD/ATI]");
    EXPECT_EQ(none.vendor_name(0x1af4), "Red Hat, Inc.");
    EXPECT_EQ(none.vendor_name(0x1234), std::nullopt);
    EXPECT_EQ(none.device_name(0x10de, 0x2484), std::nullopt);
}

TEST(PciIds, LoadsTheFirstDatabaseFoundUnderTheRoot) {
    FixtureTree root("pci");
    // With no pci.ids under the root only the built-in names remain, and they lack 0x1234.
    EXPECT_EQ(PciIds::load(root.path()).vendor_name(0x1234), std::nullopt);
    root.write("usr/share/hwdata/pci.ids", "1234  From hwdata\n");
    EXPECT_EQ(PciIds::load(root.path()).vendor_name(0x1234), "From hwdata");
    root.write("usr/share/misc/pci.ids", "1234  From misc\n");
    // Once both files exist, usr/share/misc wins over usr/share/hwdata.
    EXPECT_EQ(PciIds::load(root.path()).vendor_name(0x1234), "From misc");
}

TEST(ShortForm, TakesTheLastBracketedName) {
    EXPECT_EQ(short_form("GA104 [GeForce RTX 3070]"), "GeForce RTX 3070");
    EXPECT_EQ(short_form("Advanced Micro Devices, Inc. [AMD/ATI]"), "AMD/ATI");
    EXPECT_EQ(short_form("Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]"),
              "Radeon RX 6800/6800 XT / 6900 XT");
    EXPECT_EQ(short_form("Intel Corporation"), "Intel Corporation");
    // Empty brackets and a lone closing bracket leave the text whole.
    EXPECT_EQ(short_form("Odd []"), "Odd []");
    EXPECT_EQ(short_form("Odd ]"), "Odd ]");
}

}  // namespace
}  // namespace veltra::hardware::linux_tree
