// The seven "/value" parsers, fed with wmic-shaped text (lines end in
// "\r\r\n", instances are separated by blank lines).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hardware/tests/record_printer.hpp"
#include "hardware/wmic_parse.hpp"

namespace veltra::hardware {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Joins lines the way wmic writes them.
std::string wmic(const std::vector<std::string>& lines) {
    // Every line, the last one too, gets the "\r\r\n" ending, and an empty entry becomes a line
    // holding only that ending, which is how the parsers see a blank line.
    std::string output;
    for (const std::string& line : lines) {
        output += line + "\r\r\n";
    }
    return output;
}

// Each key keeps its last value across blank lines, so "First" and "Old" are overwritten while the
// ProcessorId from the first block survives. The core count stays 0 because the text holds none.
TEST(ParseCpuInfo, LastValueOfEachKeyWinsAndTheNameIsCleaned) {
    const CpuInfo cpu = parse_cpu_info(
        wmic({"", "", "Manufacturer=First", "Name=Old", "ProcessorId=BFEBFBFF000906EA", "", "",
              "Manufacturer=GenuineExample", "Name=Example(R) Processor(TM) 3000 ", ""}));
    EXPECT_EQ(cpu, (CpuInfo{"Example Processor 3000", 0, "GenuineExample", "BFEBFBFF000906EA"}));
}

TEST(ParseCpuInfo, KeysThatNeverCameStayEmptyOrNull) {
    // Keys match with case, and unknown keys are ignored, so "Node=" and "name=" leave a default
    // CpuInfo. The second check also shows that a plain "\n" ending is accepted.
    EXPECT_EQ(parse_cpu_info(wmic({"Node=x", "name=lower case is another key"})), CpuInfo{});
    // A present but empty value is an empty text, not null.
    EXPECT_EQ(parse_cpu_info("Manufacturer=\n").manufacturer, "");
}

// A value that begins with its own key and '=' loses every such prefix, so "Name=Name=Name=Chip"
// gives "Chip". The stripping is per key, so a ProcessorId value starting with "Name=" is kept
// whole.
TEST(ParseCpuInfo, ARepeatedPrefixAtTheStartOfTheValueGoesToo) {
    EXPECT_EQ(parse_cpu_info("Name=Name=Name=Chip\n").name, "Chip");
    EXPECT_EQ(parse_cpu_info("ProcessorId=Name=1\n").serial_number, "Name=1");
}

TEST(ParsePhysicalDisks, SizesAreWholeGibRoundedDown) {
    struct Case {
        std::string size;
        std::uint64_t expected_gb;
    };
    // Bytes are divided by 2^30 and rounded down: 2^40 gives 1024, one byte less gives 1023, and
    // 2^30 - 1 gives 0. A leading '+' parses. Text that fails to parse, like "12 GB" or 2^64 which
    // overflows 64 bits, counts as 0.
    for (const Case& c :
         {Case{"1099511627776", 1024}, Case{"1099511627775", 1023}, Case{"1073741823", 0},
          Case{"+2147483648", 2}, Case{"12 GB", 0}, Case{"18446744073709551616", 0}}) {
        const auto disks = parse_physical_disks(wmic({"Model=Disk", "Size=" + c.size}));
        ASSERT_EQ(disks.size(), 1u) << c.size;
        EXPECT_EQ(disks[0].size_gb, c.expected_gb) << c.size;
    }
}

// The test is for the character '3' anywhere in the text, not for the number 3. So "{4,13}" counts
// as a boot disk through the 3 in 13, while "{4,10}" and an empty value do not.
TEST(ParsePhysicalDisks, BootDiskWhenCapabilitiesHoldTheCharacterThree) {
    struct Case {
        std::string capabilities;
        bool boot;
    };
    for (const Case& c :
         {Case{"{3,4}", true}, Case{"{4,10}", false}, Case{"{4,13}", true}, Case{"", false}}) {
        const auto disks =
            parse_physical_disks(wmic({"Capabilities=" + c.capabilities, "Model=D"}));
        ASSERT_EQ(disks.size(), 1u);
        EXPECT_EQ(disks[0].is_boot_disk, c.boot) << c.capabilities;
    }
}

TEST(ParsePhysicalDisks, BlankLinesEndOnlyNamedDisks) {
    // The expected sizes are 2147483648 / 2^30 = 2 and 1073741824 / 2^30 = 1.
    const auto disks = parse_physical_disks(
        wmic({"", "Capabilities={3,4}", "Manufacturer=(Standard disk drives)", "", "Model=First",
              "SerialNumber=S1", "Size=2147483648", "", "", "Model=", "SerialNumber=S2", "",
              "Model=Last", "Size=1073741824"}));
    // A blank line while the name is empty changes nothing: the lines before
    // "Model=First" belong to it, and S2 (after an empty model) to the last
    // disk, which needs no blank line to be listed.
    EXPECT_THAT(disks, ElementsAre(PhysicalDisk{"First", "(Standard disk drives)", "S1", 2, true},
                                   PhysicalDisk{"Last", "", "S2", 1, false}));
}

// Only the codes 0, 1, 2 and 7 have words here. Any other number, an empty value and a non-number
// all give "Unknown". An adapter whose status key never came keeps an empty text, as the last
// check shows.
TEST(ParseNetworkAdapters, StatusWords) {
    struct Case {
        std::string status;
        std::string word;
    };
    for (const Case& c :
         {Case{"0", "Disconnected"}, Case{"1", "Connecting"}, Case{"2", "Connected"},
          Case{"+2", "Connected"}, Case{"7", "Media disconnected"}, Case{"9", "Unknown"},
          Case{"", "Unknown"}, Case{"up", "Unknown"}}) {
        const auto adapters =
            parse_network_adapters(wmic({"Name=Nic", "NetConnectionStatus=" + c.status}));
        ASSERT_EQ(adapters.size(), 1u);
        EXPECT_EQ(adapters[0].status, c.word) << '"' << c.status << '"';
    }
    EXPECT_EQ(parse_network_adapters("Name=Nic\n")[0].status, "");
}

TEST(ParseNetworkAdapters, ANameLineOrABlankLineEndsANamedAdapter) {
    // "Name=Wi-Fi" closes "Ethernet" along with the MAC and maker read before it, so Wi-Fi starts
    // bare, takes only the status, and is ended by the blank line. "Name=" is empty, so the next
    // blank line ends nothing, and the MAC "unnamed" carries into "Last", which is listed without
    // a closing blank line.
    const auto adapters = parse_network_adapters(
        wmic({"MACAddress=00:11:22:33:44:55", "Manufacturer=Maker", "Name=Ethernet", "Name=Wi-Fi",
              "NetConnectionStatus=2", "", "Name=", "MACAddress=unnamed", "", "Manufacturer=M3",
              "Name=Last"}));
    EXPECT_THAT(adapters, ElementsAre(NetworkAdapter{"Ethernet", "Maker", "00:11:22:33:44:55", ""},
                                      NetworkAdapter{"Wi-Fi", "", "", "Connected"},
                                      NetworkAdapter{"Last", "M3", "unnamed", ""}));
}

// wmic writes each instance's properties in alphabetical order, between
// blank lines: Manufacturer, Name, Status; AdapterCompatibility,
// DriverVersion, Name.
TEST(ParseSoundDevices, ABlankLineOrANameLineEndsANamedDevice) {
    // "Name=Fourth" closes "Third", which took the manufacturer read before its name, so Fourth
    // has neither maker nor status.
    const auto devices = parse_sound_devices(
        wmic({"", "", "Manufacturer=NVIDIA", "Name=NVIDIA High Definition Audio", "Status=OK", "",
              "", "Manufacturer=Realtek", "Name=Realtek Audio", "Status=Error", "", "",
              "Manufacturer=Third", "Name=Third", "Name=Fourth", "", ""}));
    EXPECT_THAT(devices,
                ElementsAre(SoundDevice{"NVIDIA High Definition Audio", "NVIDIA", "OK"},
                            SoundDevice{"Realtek Audio", "Realtek", "Error"},
                            SoundDevice{"Third", "Third", ""}, SoundDevice{"Fourth", "", ""}));
    // With no Name line at all nothing is listed, even though other keys and a blank line came.
    EXPECT_THAT(parse_sound_devices(wmic({"Manufacturer=nobody", "", "Status=OK"})), IsEmpty());
}

TEST(ParseGpuInfo, EachAdapterKeepsTheLinesBeforeItsName) {
    // The vendor comes from the name alone, so the second adapter gets an empty vendor, while the
    // reported compatibility text is kept in its own field.
    const auto adapters = parse_gpu_info(
        wmic({"", "", "AdapterCompatibility=NVIDIA", "DriverVersion=31.0.15.3623",
              "Name=NVIDIA GeForce RTX 3060", "", "", "AdapterCompatibility=Intel Corporation",
              "DriverVersion=31.0.101.4502", "Name=Intel(R) UHD Graphics 770", "", ""}));
    EXPECT_THAT(adapters,
                ElementsAre(GpuInfo{"NVIDIA GeForce RTX 3060", "NVIDIA", "NVIDIA", "31.0.15.3623"},
                            GpuInfo{"Intel(R) UHD Graphics 770", "", "Intel Corporation",
                                    "31.0.101.4502"}));
}

TEST(ParseGpuInfo, ANameLineStillEndsANamedAdapterWithoutABlankLine) {
    // "DriverVersion=2" comes after "Name=First" but still lands in First, because only the next
    // Name line closes it. Fields never read stay nullopt here, unlike the plain text fields of
    // other records.
    const auto adapters = parse_gpu_info(
        wmic({"AdapterCompatibility=A", "Name=First", "DriverVersion=2", "Name=Second", "", "",
              "AdapterCompatibility=unnamed", "", "Name=Third"}));
    // A blank line before any name ends nothing: the lines go on filling the record.
    EXPECT_THAT(adapters, ElementsAre(GpuInfo{"First", "", "A", "2"},
                                      GpuInfo{"Second", "", std::nullopt, std::nullopt},
                                      GpuInfo{"Third", "", "unnamed", std::nullopt}));
}

TEST(ParseGpuInfo, NamesAndVendors) {
    // Each Name line closes the record before it. Names are stored untrimmed, except that blank
    // names and names with the first keyword become unknown_device_name with no vendor.
    const auto adapters = parse_gpu_info(
        wmic({"Name=NVIDIA GeForce RTX 3070", "Name=AMD Radeon(TM) Graphics",
              "Name=Microsoft Basic Display Adapter", "Name=  ", "Name=Example GPU "}));
    EXPECT_THAT(adapters, ElementsAre(GpuInfo{"NVIDIA GeForce RTX 3070", "NVIDIA", {}, {}},
                                      GpuInfo{"AMD Radeon(TM) Graphics", "AMD", {}, {}},
                                      GpuInfo{unknown_device_name, "", {}, {}},
                                      GpuInfo{unknown_device_name, "", {}, {}},
                                      GpuInfo{"Example GPU ", "", {}, {}}));
}

TEST(ParseGpuInfo, WithoutANameOneUnknownAdapter) {
    // Empty output and output whose records never got a name both give exactly one unknown
    // adapter, never an empty list.
    for (const std::string& output : {std::string(), wmic({"AdapterCompatibility=X", "", ""})}) {
        EXPECT_THAT(parse_gpu_info(output), ElementsAre(unknown_display_adapter()));
    }
    // The fallback adapter has a fixed name, an empty vendor and null compatibility and driver
    // version.
    EXPECT_EQ(unknown_display_adapter(), (GpuInfo{"未知设备", "", std::nullopt, std::nullopt}));
}

TEST(ParseMemorySticks, CapacityOpensAStickOnceTheLastHasAManufacturer) {
    // Capacities divide by 2^30: 17179869184 gives 16 and 34359738368 gives 32. The unparsable
    // "Speed=fast" leaves the earlier 2400 in place, which is why DIMM 3 shows 2400.
    const auto sticks = parse_memory_sticks(
        wmic({"Capacity=17179869184", "DataWidth=64", "DeviceLocator=DIMM 1", "Manufacturer=Maker",
              "Speed=3200", "", "Capacity=8589934592", "DataWidth=64", "DeviceLocator=DIMM 2",
              "Manufacturer=", "Speed=2400", "", "Capacity=34359738368", "DeviceLocator=DIMM 3",
              "Manufacturer=Other", "Speed=fast"}));
    // The stick without a manufacturer is never listed: the next Capacity
    // line goes on filling it, so DIMM 3 takes over its data width.
    EXPECT_THAT(sticks, ElementsAre(MemoryStick{"Maker", 16, 3200, "DIMM 1", 64},
                                    MemoryStick{"Other", 32, 2400, "DIMM 3", 64}));
    // A stick that never gets a Manufacturer line is not listed, even at the end of the output.
    EXPECT_THAT(parse_memory_sticks(wmic({"Capacity=1", "Speed=1"})), IsEmpty());
}

TEST(ParseMotherboardInfo, NeedsAManufacturerOrAProduct) {
    // The last Manufacturer wins and SerialNumber is not kept. A board is returned when either
    // field is non-empty; otherwise the result is an error.
    EXPECT_EQ(parse_motherboard_info(wmic(
                  {"Manufacturer=Old", "Product=Board", "SerialNumber=X", "Manufacturer=Maker"})),
              (Motherboard{"Maker", "Board"}));
    EXPECT_EQ(parse_motherboard_info(wmic({"Product=Only"})), (Motherboard{"", "Only"}));
    for (const std::string& output :
         {std::string(), wmic({"SerialNumber=X"}), wmic({"Manufacturer=", "Product="})}) {
        // Empty output, a serial number alone and two empty values all fail with the same fixed
        // text.
        EXPECT_EQ(parse_motherboard_info(output).error(), "未能获取到主板信息");
    }
}

}  // namespace
}  // namespace veltra::hardware
