// The Linux source over fixture trees of /proc and /sys.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hardware/inventory.hpp"
#include "hardware/linux/sysfs_source.hpp"
#include "hardware/tests/record_printer.hpp"
#include "hardware/wmic_parse.hpp"
#include "testing/fixture_tree.hpp"

namespace veltra::hardware {
namespace {

using platform::testing::FixtureTree;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Knows NVIDIA's device but not Intel's 0x4680, and lacks 0x1af4, so vda's vendor must come from
// the built-in names.
const char* const pci_ids =
    "10de  NVIDIA Corporation\n"
    "\t2484  GA104 [GeForce RTX 3070]\n"
    "10ec  Realtek Semiconductor Co., Ltd.\n"
    "8086  Intel Corporation\n"
    "\t7ad0  Alder Lake-S HD Audio Controller\n";

void write_cpu(const FixtureTree& root) {
    root.write("proc/cpuinfo",
               "processor\t: 0\nvendor_id\t: GenuineExample\n"
               "model name\t: Example(R) Core(TM) i5 CPU @ 3.00GHz\nphysical id\t: 0\n\n"
               "processor\t: 1\nvendor_id\t: GenuineExample\n"
               "model name\t: Example(R) Core(TM) i5 CPU @ 3.00GHz\nphysical id\t: 0\n");
    // Four logical CPUs on package 0 with core ids 0, 0, 1, 1 make 2 physical cores, while cpuinfo
    // lists only two processors.
    for (int cpu = 0; cpu < 4; ++cpu) {
        const std::string topology =
            "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        root.write(topology + "physical_package_id", "0\n");
        root.write(topology + "core_id", std::to_string(cpu / 2) + "\n");
    }
}

void write_display_adapters(const FixtureTree& root) {
    const std::string nvidia = "sys/devices/pci0000:00/0000:01:00.0";
    // The NVIDIA device has a driver link and a module version; the Intel one has neither.
    root.write(nvidia + "/vendor", "0x10de\n").write(nvidia + "/device", "0x2484\n");
    root.folder("sys/bus/pci/drivers/nvidia")
        .link(nvidia + "/driver", "../../../bus/pci/drivers/nvidia");
    root.write("sys/module/nvidia/version", "535.104.05\n");
    const std::string intel = "sys/devices/pci0000:00/0000:00:02.0";
    root.write(intel + "/vendor", "0x8086\n").write(intel + "/device", "0x4680\n");
    // card0, its connector card0-HDMI-A-1 and card10 all lead to the NVIDIA device, which must
    // still be reported once. renderD128 has no device link.
    root.link("sys/class/drm/card0/device", "../../../devices/pci0000:00/0000:01:00.0");
    root.link("sys/class/drm/card0-HDMI-A-1/device", "../../../devices/pci0000:00/0000:01:00.0");
    root.link("sys/class/drm/card10/device", "../../../devices/pci0000:00/0000:01:00.0");
    root.link("sys/class/drm/card2/device", "../../../devices/pci0000:00/0000:00:02.0");
    root.folder("sys/class/drm/renderD128");
}

void write_network(const FixtureTree& root) {
    struct Interface {
        std::string name;
        std::string type, flags, operstate, carrier;
    };
    // lo is the loopback and must be left out. The others cover each status the source derives
    // from operstate and carrier, and wlan0 and wg0 have no carrier file.
    for (const Interface& i : {Interface{"lo", "772", "0x9", "unknown", "1"},
                               Interface{"enp3s0", "1", "0x1003", "up", "1"},
                               Interface{"wlan0", "1", "0x1002", "down", ""},
                               Interface{"eth1", "1", "0x1003", "down", "0"},
                               Interface{"tun0", "65534", "0x1091", "unknown", "1"},
                               Interface{"wg0", "65534", "0x91", "unknown", ""}}) {
        const std::string folder = "sys/class/net/" + i.name + "/";
        root.write(folder + "type", i.type + "\n").write(folder + "flags", i.flags + "\n");
        root.write(folder + "operstate", i.operstate + "\n");
        if (!i.carrier.empty()) {
            root.write(folder + "carrier", i.carrier + "\n");
        }
    }
    // Only enp3s0 has an address and a PCI vendor.
    root.write("sys/class/net/enp3s0/address", "a8:5e:45:01:02:03\n");
    root.write("sys/class/net/enp3s0/device/vendor", "0x10ec\n");
}

void write_sound(const FixtureTree& root) {
    // Each card's first line carries the name after " - ", with trailing spaces trimmed; its
    // second line is not a new card.
    root.write("proc/asound/cards",
               " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
               "                      HDA Intel PCH at 0x6001190000 irq 147\n"
               " 1 [Headset        ]: USB-Audio - USB Headset  \n"
               "                      Maker USB Headset at usb-0000:00:14.0-2, full speed\n");
    // Only card 0 has a PCI vendor to name.
    root.write("sys/class/sound/card0/device/vendor", "0x8086\n");
}

void write_disks(const FixtureTree& root) {
    // Trailing spaces in the model and the vendor are trimmed in the answers.
    root.write("sys/block/nvme0n1/device/model", "Example SSD 980 PRO 1TB  \n");
    root.write("sys/block/nvme0n1/device/serial", "S5GXNX0T123456\n");
    root.write("sys/block/nvme0n1/size", "1953525168\n");
    // Partitions are subfolders that hold a partition file. / on nvme0n1p2 makes nvme0n1 the boot
    // disk, while /home on sda3 does not make sda one.
    root.write("sys/block/nvme0n1/nvme0n1p1/partition", "1\n");
    root.write("sys/block/nvme0n1/nvme0n1p2/partition", "2\n");
    root.write("sys/block/sda/device/model", "ST2000DM008-2FR1\n");
    root.write("sys/block/sda/device/vendor", "ATA     \n");
    root.write("sys/block/sda/size", "3907029168\n");
    root.write("sys/block/sda/sda3/partition", "3\n");
    // vda has no model, so its name is the block name, and its serial sits beside size rather than
    // under device.
    root.write("sys/block/vda/device/vendor", "0x1af4\n");
    root.write("sys/block/vda/serial", "vd-serial\n").write("sys/block/vda/size", "41943040\n");
    // sr0 (type 5), loop0 and the device-mapper entries are not reported as disks.
    root.write("sys/block/sr0/device/type", "5\n").write("sys/block/sr0/size", "2097152\n");
    root.write("sys/block/loop0/size", "1024\n");
    // dm-0 is vg-root over sda3 and dm-1 is crypt-home over dm-0, a two-level chain down to sda.
    root.write("sys/block/dm-0/dm/name", "vg-root\n");
    root.folder("sys/block/dm-0/slaves/sda3");
    root.write("sys/block/dm-1/dm/name", "crypt-home\n");
    root.folder("sys/block/dm-1/slaves/dm-0");
    root.write("proc/mounts",
               "sysfs /sys sysfs rw 0 0\n/dev/nvme0n1p2 / ext4 rw,relatime 0 0\n"
               "/dev/sda3 /home ext4 rw 0 0\n");
}

class SysfsSource : public ::testing::Test {
  protected:
    SysfsSource() {
        root_.write("usr/share/misc/pci.ids", pci_ids);
        write_cpu(root_);
        write_display_adapters(root_);
        write_network(root_);
        write_sound(root_);
        write_disks(root_);
        root_.write("sys/class/dmi/id/board_vendor", "Example Boards Inc.\n");
        root_.write("sys/class/dmi/id/board_name", "B660M\n");
        root_.write("run/udev/data/+dmi:id",
                    "E:MEMORY_DEVICE_0_SIZE=17179869184\nE:MEMORY_DEVICE_0_MANUFACTURER=Maker\n"
                    "E:MEMORY_DEVICE_0_SPEED_MTS=3200\nE:MEMORY_DEVICE_0_LOCATOR=DIMM A1\n"
                    "E:MEMORY_DEVICE_0_DATA_WIDTH=64\n");
    }

    // Declared before source_, so the tree exists when the source is built over its path.
    FixtureTree root_{"sysfs"};
    // The source rereads the tree on every query, so tests can rewrite files after construction.
    SysfsHardwareSource source_{root_.path()};
};

TEST_F(SysfsSource, Cpu) {
    // (R) and (TM) are dropped from the model name, and the cores come from the topology files,
    // not from the two processor entries.
    EXPECT_EQ(source_.get_cpu_info().value(),
              (CpuInfo{"Example Core i5 CPU @ 3.00GHz", 2, "GenuineExample", std::nullopt}));
    // Without vendor_id the manufacturer is nothing. "cpu model" gives the name and "Serial" the
    // serial, while the cores stay 2 from the unchanged topology.
    root_.write("proc/cpuinfo", "processor\t: 0\nSerial\t\t: 10000000abcdef\ncpu model\t: Chip\n");
    EXPECT_EQ(source_.get_cpu_info().value(), (CpuInfo{"Chip", 2, std::nullopt, "10000000abcdef"}));
}

TEST_F(SysfsSource, DisplayAdaptersOncePerDeviceNamedThroughPciIds) {
    // The name joins the vendor with the short form of the device. Without a device entry the id
    // shows as "Device 4680", and without a driver module there is no driver version. card2 sorts
    // before card10.
    EXPECT_THAT(source_.get_gpu_info(),
                ElementsAre(GpuInfo{"NVIDIA Corporation GeForce RTX 3070", "NVIDIA",
                                    "NVIDIA Corporation", "535.104.05"},
                            GpuInfo{"Intel Corporation Device 4680", "", "Intel Corporation",
                                    std::nullopt}));
}

TEST_F(SysfsSource, MemoryFromTheFirmwareTableBeforeUdevsCopy) {
    // The fixture has no firmware table at first, so the module comes from the udev file written
    // in the constructor.
    EXPECT_THAT(source_.get_memory_sticks(),
                ElementsAre(MemoryStick{"Maker", 16, 3200, "DIMM A1", 64}));
    // A table without modules (or one that cannot be read) leaves udev's copy.
    root_.write("sys/firmware/dmi/tables/DMI", std::string("\x7f\x04\x00\x00\x00\x00", 6));
    EXPECT_EQ(source_.get_memory_sticks().size(), 1u);
}

TEST_F(SysfsSource, Mainboard) {
    EXPECT_EQ(source_.get_motherboard_info().value(),
              (Motherboard{"Example Boards Inc.", "B660M"}));
    // A blank vendor line and an empty name file together give the error text.
    root_.write("sys/class/dmi/id/board_vendor", "\n").write("sys/class/dmi/id/board_name", "");
    EXPECT_EQ(source_.get_motherboard_info().error(), "未能获取到主板信息");
}

TEST_F(SysfsSource, NetworkAdaptersWithoutTheLoopback) {
    // Adapters come in name order, with the MAC upper-cased and the vendor named through pci.ids.
    // Up with a carrier is Connected; down with carrier 0 is Media disconnected; down with no
    // carrier file is Disconnected. Unknown with a carrier is Connected, and unknown without one
    // is Unknown.
    EXPECT_THAT(source_.get_network_adapters(),
                ElementsAre(NetworkAdapter{"enp3s0", "Realtek Semiconductor Co., Ltd.",
                                           "A8:5E:45:01:02:03", "Connected"},
                            NetworkAdapter{"eth1", "", "", "Media disconnected"},
                            NetworkAdapter{"tun0", "", "", "Connected"},
                            NetworkAdapter{"wg0", "", "", "Unknown"},
                            NetworkAdapter{"wlan0", "", "", "Disconnected"}));
}

TEST_F(SysfsSource, SoundCards) {
    EXPECT_THAT(source_.get_sound_devices(),
                ElementsAre(SoundDevice{"HDA Intel PCH", "Intel Corporation", "OK"},
                            SoundDevice{"USB Headset", "", "OK"}));
    // The text written when there are no cards gives an empty list, not a card.
    root_.write("proc/asound/cards", "--- no soundcards ---\n");
    EXPECT_THAT(source_.get_sound_devices(), IsEmpty());
}

TEST_F(SysfsSource, DisksBackedByADevice) {
    // Sizes are 512-byte sectors counted in whole GiB: 1953525168 sectors are 931.5 GiB and show
    // as 931, 3907029168 give 1863, and 41943040 give exactly 20.
    EXPECT_THAT(
        source_.get_physical_disks().value(),
        ElementsAre(PhysicalDisk{"Example SSD 980 PRO 1TB", "", "S5GXNX0T123456", 931, true},
                    PhysicalDisk{"ST2000DM008-2FR1", "ATA", "", 1863, false},
                    PhysicalDisk{"vda", "Red Hat, Inc.", "vd-serial", 20, false}));
}

TEST_F(SysfsSource, TheBootDiskHoldsTheRootFileSystem) {
    struct Case {
        std::string mounts;
        std::vector<bool> boot;  // nvme0n1, sda, vda
    };
    for (const Case& c : {
             // Covers the whole disk, a mapper name resolved through dm/name and slaves, a chain
             // of two, a dm device named directly, and the last of two root lines winning. No
             // device, an empty device name and a mount other than root give no boot disk.
             Case{"/dev/sda / ext4 rw 0 0\n", {false, true, false}},
             Case{"/dev/mapper/vg-root / ext4 rw 0 0\n", {false, true, false}},
             Case{"/dev/mapper/crypt-home / ext4 rw 0 0\n", {false, true, false}},
             Case{"/dev/dm-1 / ext4 rw 0 0\n", {false, true, false}},
             Case{"/dev/sda3 / ext4 rw 0 0\n/dev/vda / ext4 rw 0 0\n", {false, false, true}},
             Case{"overlay / overlay rw 0 0\n", {false, false, false}},
             Case{"/dev/ / ext4 rw 0 0\n", {false, false, false}},
             Case{"/dev/nvme0n1p2 /boot ext4 rw 0 0\n", {false, false, false}},
         }) {
        root_.write("proc/mounts", c.mounts);
        const auto disks = source_.get_physical_disks().value();
        // ASSERT, so c.boot[i] is never read beyond the three expected disks.
        ASSERT_EQ(disks.size(), 3u);
        for (std::size_t i = 0; i < disks.size(); ++i) {
            EXPECT_EQ(disks[i].is_boot_disk, c.boot[i]) << c.mounts << disks[i].name;
        }
    }
}

TEST(SysfsSourceOfAnEmptyTree, AnswersLikeAPcWhoseToolsFail) {
    FixtureTree root("empty");
    SysfsHardwareSource source(root.path());
    // With nothing under the root, the CPU and disk queries fail with the path and the system's
    // text. The GPU list still holds one unknown adapter, and the other lists are empty.
    EXPECT_EQ(source.get_cpu_info().error(), "获取CPU信息失败: 无法读取 " +
                                                 (root / "proc/cpuinfo").string() +
                                                 ": No such file or directory");
    EXPECT_THAT(source.get_gpu_info(), ElementsAre(unknown_display_adapter()));
    EXPECT_THAT(source.get_memory_sticks(), IsEmpty());
    EXPECT_EQ(source.get_motherboard_info().error(), "未能获取到主板信息");
    EXPECT_THAT(source.get_network_adapters(), IsEmpty());
    EXPECT_THAT(source.get_sound_devices(), IsEmpty());
    EXPECT_EQ(source.get_physical_disks().error(), "获取硬盘信息失败: 无法读取 " +
                                                       (root / "sys/block").string() +
                                                       ": No such file or directory");
}

TEST(SysfsSourceOfThisPc, GivesTheInventory) {
    // Runs against the real machine, so it checks only what any PC should have.
    SysfsHardwareSource source("/");
    const auto info = get_static_hardware_info(source);
    ASSERT_TRUE(info) << info.error();
    EXPECT_FALSE(info->cpu.name.empty());
    EXPECT_GE(info->cpu.cores, 1u);
    EXPECT_FALSE(info->gpu.empty());
}

}  // namespace
}  // namespace veltra::hardware
