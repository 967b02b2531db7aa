// The Linux source against fixture trees: the JSON the dashboard reads, loads
// and power from two samples, and the names hwmon readings are given.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "companion/linux/linux_sensor_source.hpp"
#include "companion/tests/printers.hpp"

namespace veltra::companion {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The fixture folder comes from the build as a macro.
const fs::path fixtures = VELTRA_COMPANION_FIXTURES;

// A private folder that plays "/" for one test.
class SensorTree {
  public:
    // mkdtemp creates the folder and writes its name over the XXXXXX in `pattern`'s own buffer,
    // which then becomes the root.
    SensorTree() {
        std::string pattern = (fs::temp_directory_path() / "companion-root-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
    }
    // Removal goes through an error_code, so the destructor never throws.
    ~SensorTree() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // Copies are deleted because each copy's destructor would remove the one shared folder.
    SensorTree(const SensorTree&) = delete;
    SensorTree& operator=(const SensorTree&) = delete;

    // Parent folders are created on demand. The ofstream truncates, so writing a file again
    // replaces its earlier reading between samples.
    void write(const fs::path& file, std::string_view content) const {
        fs::create_directories((root_ / file).parent_path());
        std::ofstream(root_ / file) << content;
    }
    void remove(const fs::path& file) const { fs::remove_all(root_ / file); }
    // The tree is copied over what is already there: overwrite_existing lets a later fixture
    // replace changed files and keep the rest. copy_symlinks keeps links as links, which the
    // duplicate-chip test relies on.
    void copy(const fs::path& tree) const {
        fs::copy(tree, root_,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                     fs::copy_options::overwrite_existing);
    }
    const fs::path& root() const { return root_; }

  private:
    fs::path root_;
};

// A default SampleTime; tests give later samples by adding seconds to it.
const SampleTime t0{};

// The sample goes through the same JSON writer the dashboard reads, and only the "data" member is
// returned.
json sample_json(LinuxSensorSource& source, SampleTime at) {
    return json::parse(metrics_json(source.sample(at), 1700000000))["data"];
}

Sensor sensor(std::string name, std::optional<double> value) {
    return {std::move(name), value};
}

// Loads and power are differences between samples, so the source first samples "desktop". Then
// "desktop-later" is laid over it, and the checked sample comes one second after.
TEST(CompanionLinuxDesktop, SecondSampleGivesWhatTheDashboardReads) {
    SensorTree tree;
    tree.copy(fixtures / "desktop");
    LinuxSensorSource source(tree.root());
    source.sample(t0);
    tree.copy(fixtures / "desktop-later");

    const auto data = sample_json(source, t0 + std::chrono::seconds(1));

    EXPECT_EQ(data["motherboard"], json::parse(R"([{"hardwareName": "EXAMPLE B650M", "fans": [
        {"sensorName": "Fan #1", "value": 1200},
        {"sensorName": "Fan #2", "value": 0},
        {"sensorName": "Fan #3", "value": 845}]}])"));
    EXPECT_EQ(data["gpu"], json::parse(R"([{
        "hardwareName": "AMD Radeon RX 6600/6600 XT/6600M",
        "temperature": {"sensorName": "GPU Core", "value": 61},
        "fans": [{"sensorName": "GPU Fan #1", "value": 1650}],
        "loads": [{"sensorName": "GPU Core", "value": 37},
                  {"sensorName": "GPU Memory Controller", "value": 12}]}])"));
    EXPECT_EQ(data["memory"], json::parse(R"([{"load": [
        {"sensorName": "Memory", "value": 50, "total": 16, "used": 8, "free": 8}]}])"));
    EXPECT_EQ(data["cpu"], json::parse(R"([{
        "name": "Example Core X5 4000",
        "temperatures": [{"sensorName": "CPU Package", "value": 52},
                         {"sensorName": "CPU Core #1", "value": 50},
                         {"sensorName": "CPU Core #2", "value": 54},
                         {"sensorName": "Core Average", "value": 52}],
        "logicalProcessors": [{"sensorName": "CPU Total", "value": 40},
                              {"sensorName": "CPU Core #1", "value": 80},
                              {"sensorName": "CPU Core #2", "value": 20},
                              {"sensorName": "CPU Core #3", "value": 40},
                              {"sensorName": "CPU Core #4", "value": 20}],
        "powers": [{"sensorName": "CPU Package", "value": 45},
                   {"sensorName": "CPU Cores", "value": 30}],
        "clocks": [{"sensorName": "CPU Core #1", "value": 3600},
                   {"sensorName": "CPU Core #2", "value": 4321},
                   {"sensorName": "CPU Core #3", "value": 3600},
                   {"sensorName": "CPU Core #4", "value": 800}]}])"));
}

// With no earlier sample there is nothing to subtract. Loads and powers are listed by name with
// null values, while the other readings come from this sample alone.
TEST(CompanionLinuxDesktop, FirstSampleHasNoLoadsOrPowerYet) {
    SensorTree tree;
    tree.copy(fixtures / "desktop");
    LinuxSensorSource source(tree.root());
    const auto cpu = source.sample(t0).cpu.at(0);
    for (const auto& load : cpu.logical_processors) {
        EXPECT_FALSE(load.value) << load.name;
    }
    EXPECT_THAT(cpu.powers, ElementsAre(sensor("CPU Package", std::nullopt),
                                        sensor("CPU Cores", std::nullopt)));
}

// A second sample whose counters did not change repeats the previous loads and powers instead of
// nulls.
TEST(CompanionLinuxDesktop, CountersThatDidNotMoveKeepTheLastReading) {
    SensorTree tree;
    tree.copy(fixtures / "desktop");
    LinuxSensorSource source(tree.root());
    source.sample(t0);
    tree.copy(fixtures / "desktop-later");
    const auto measured = source.sample(t0 + std::chrono::seconds(1)).cpu.at(0);
    const auto repeated = source.sample(t0 + std::chrono::seconds(2)).cpu.at(0);
    EXPECT_EQ(repeated.logical_processors, measured.logical_processors);
    EXPECT_EQ(repeated.powers, measured.powers);

    // When the counters move again, the interval runs from the last sample
    // that moved them: 45 J over 2 s.
    tree.write("sys/class/powercap/intel-rapl:0/energy_uj", "1090000000\n");
    // 22.5 W is 45 J over 2 s, with the interval counted from t0 + 1 s. Counting from the unmoved
    // sample at t0 + 2 s would give 45 W.
    EXPECT_EQ(source.sample(t0 + std::chrono::seconds(3)).cpu.at(0).powers.at(0),
              sensor("CPU Package", 22.5));
}

// With nothing under the root, the motherboard, memory and cpu entries are still present with
// empty names and null readings. Only the gpu list is empty.
TEST(CompanionLinuxEmptyRoot, EveryEntryIsThereWithNullReadings) {
    SensorTree tree;
    LinuxSensorSource source(tree.root());
    source.sample(t0);
    const auto data = sample_json(source, t0 + std::chrono::seconds(1));
    EXPECT_EQ(data, json::parse(R"({
        "motherboard": [{"hardwareName": "", "fans": []}],
        "gpu": [],
        "memory": [{"load": [{"sensorName": "Memory", "value": null, "total": null,
                              "used": null, "free": null}]}],
        "cpu": [{"name": "",
                 "temperatures": [{"sensorName": "CPU Package", "value": null}],
                 "logicalProcessors": [{"sensorName": "CPU Total", "value": null}],
                 "powers": [{"sensorName": "CPU Package", "value": null}],
                 "clocks": []}]})"));
}

// Each file holds text that is not a number, or a negative energy. Each such reading becomes null
// or is left out, and sampling carries on. Clocks are empty because no processor number or MHz can
// be read.
TEST(CompanionLinuxEmptyRoot, UnreadableContentGivesNullsNotFailures) {
    SensorTree tree;
    tree.write("proc/stat", "cpu  lots of time\ncpu0 1 2\n");
    tree.write("proc/meminfo", "MemTotal: many kB\n");
    tree.write("proc/cpuinfo", "processor : x\ncpu MHz : fast\n");
    tree.write("sys/class/hwmon/hwmon0/name", "coretemp\n");
    tree.write("sys/class/hwmon/hwmon0/temp1_label", "Package id 0\n");
    tree.write("sys/class/hwmon/hwmon0/temp1_input", "hot\n");
    tree.write("sys/class/powercap/intel-rapl:0/name", "package-0\n");
    tree.write("sys/class/powercap/intel-rapl:0/energy_uj", "-5\n");
    LinuxSensorSource source(tree.root());
    source.sample(t0);
    const auto metrics = source.sample(t0 + std::chrono::seconds(1));
    const auto& cpu = metrics.cpu.at(0);
    EXPECT_THAT(cpu.temperatures, ElementsAre(sensor("CPU Package", std::nullopt)));
    EXPECT_THAT(cpu.logical_processors, ElementsAre(sensor("CPU Total", std::nullopt)));
    EXPECT_THAT(cpu.powers, ElementsAre(sensor("CPU Package", std::nullopt)));
    EXPECT_THAT(cpu.clocks, IsEmpty());
    EXPECT_FALSE(metrics.memory.at(0).load.at(0).total);
}

// Loads between two /proc/stat samples.
struct LoadCase {
    // Label used as the test's name and printed form.
    const char* what;
    // Content of proc/stat at the first sample.
    const char* before;
    // Content of proc/stat at the second sample.
    const char* after;
    // The logical_processors the second sample must give, in order.
    std::vector<Sensor> expected;
};

// This printer makes gtest show the case's label instead of dumping its fields.
void PrintTo(const LoadCase& row, std::ostream* out) {
    *out << row.what;
}

class CompanionProcessorLoads : public ::testing::TestWithParam<LoadCase> {};

// Examples: in ProcessorCameOnline, cpu0 moves 50 busy out of 100, giving 50%, while cpu1 has no
// earlier line and stays null. In OrderedByNumberNotByText, cpu2 becomes "CPU Core #3" at 0% (only
// idle moved) and cpu10 becomes "CPU Core #11" at 100%, listed in that order. A zero total
// difference, or counters that went back, gives null.
TEST_P(CompanionProcessorLoads, ComeFromTheDifferenceOfTwoSamples) {
    const auto& param = GetParam();
    SensorTree tree;
    tree.write("proc/stat", param.before);
    LinuxSensorSource source(tree.root());
    source.sample(t0);
    tree.write("proc/stat", param.after);
    EXPECT_EQ(source.sample(t0 + std::chrono::seconds(1)).cpu.at(0).logical_processors,
              param.expected);
}

// For the first case, the columns are user, nice, system, idle, iowait, irq, softirq, steal, guest
// and guest_nice. The changes are user 50, system 50, idle 50, iowait 0 and steal 50; guest
// changes are skipped. Busy is 150 out of 200, which gives 75%.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompanionProcessorLoads,
    ::testing::Values(
        // iowait counts as idle; steal as busy; guest columns are inside user already.
        LoadCase{"IowaitIdleStealBusy",
                 "cpu 100 0 100 700 100 0 0 0 50 50\n",
                 "cpu 150 0 150 750 100 0 0 50 80 80\n",
                 {{"CPU Total", 75.0}}},
        LoadCase{"NoTimePassed",
                 "cpu 100 0 100 800 0\ncpu0 100 0 100 800 0\n",
                 "cpu 100 0 100 800 0\ncpu0 100 0 100 800 0\n",
                 {{"CPU Total", std::nullopt}, {"CPU Core #1", std::nullopt}}},
        LoadCase{"CountersWentBack",
                 "cpu 500 0 500 800 0\n",
                 "cpu 100 0 100 900 0\n",
                 {{"CPU Total", std::nullopt}}},
        LoadCase{"ProcessorCameOnline",
                 "cpu 100 0 0 100 0\ncpu0 100 0 0 100 0\n",
                 "cpu 200 0 0 200 0\ncpu0 150 0 0 150 0\ncpu1 50 0 0 50 0\n",
                 {{"CPU Total", 50.0}, {"CPU Core #1", 50.0}, {"CPU Core #2", std::nullopt}}},
        LoadCase{"OrderedByNumberNotByText",
                 "cpu 0 0 0 0 0\ncpu10 0 0 0 0 0\ncpu2 0 0 0 0 0\n",
                 "cpu 10 0 0 10 0\ncpu10 10 0 0 0 0\ncpu2 0 0 0 10 0\n",
                 {{"CPU Total", 50.0}, {"CPU Core #3", 0.0}, {"CPU Core #11", 100.0}}}),
    [](const auto& row) { return std::string(row.param.what); });

// Package power from two energy readings.
struct PowerCase {
    // Label used as the test's name and printed form.
    const char* what;
    // energy_uj at the first sample, in µJ.
    std::uint64_t before;
    // energy_uj at the second sample, in µJ.
    std::uint64_t after;
    // max_energy_range_uj; when unset, the file is not written.
    std::optional<std::uint64_t> range;
    // Time between the two samples.
    std::chrono::milliseconds elapsed;
    // Expected "CPU Package" watts, or null.
    std::optional<double> expected;
};

void PrintTo(const PowerCase& row, std::ostream* out) {
    *out << row.what;
}

class CompanionPackagePower : public ::testing::TestWithParam<PowerCase> {};

// The zone is named package-0 so it is read as the first CPU package.
TEST_P(CompanionPackagePower, IsEnergyOverTime) {
    const auto& param = GetParam();
    SensorTree tree;
    const fs::path zone = "sys/class/powercap/intel-rapl:0";
    tree.write(zone / "name", "package-0\n");
    tree.write(zone / "energy_uj", std::to_string(param.before));
    if (param.range) {
        tree.write(zone / "max_energy_range_uj", std::to_string(*param.range));
    }
    LinuxSensorSource source(tree.root());
    source.sample(t0);
    tree.write(zone / "energy_uj", std::to_string(param.after));
    EXPECT_THAT(source.sample(t0 + param.elapsed).cpu.at(0).powers,
                ElementsAre(sensor("CPU Package", param.expected)));
}

// HalfASecond is 10,000,000 µJ over 0.5 s, which gives 20 W. CounterWrapped is (262,143,328,850 −
// 262,000,000,000) + 500,000 = 143,828,850 µJ over 2 s, which is 71.914 W, expected as 71.91. A
// drop with no range file, or no elapsed time, gives null.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompanionPackagePower,
    ::testing::Values(PowerCase{"HalfASecond", 1'000'000, 11'000'000, std::nullopt,
                                std::chrono::milliseconds(500), 20.0},
                      PowerCase{"CounterWrapped", 262'000'000'000, 500'000, 262'143'328'850,
                                std::chrono::milliseconds(2000), 71.91},
                      PowerCase{"WrappedWithoutRange", 262'000'000'000, 500'000, std::nullopt,
                                std::chrono::milliseconds(1000), std::nullopt},
                      PowerCase{"NoTimePassed", 1'000'000, 2'000'000, std::nullopt,
                                std::chrono::milliseconds(0), std::nullopt}),
    [](const auto& row) { return std::string(row.param.what); });

// Zone 0 has no energy file, so its power stays null. Zone 1 becomes "CPU Package #2" at 2,000,000
// µJ over 1 s, which is 2 W. The psys zone is not a package and gives no entry.
TEST(CompanionPackagePower, EnergyUnreadableForThisUserStaysNull) {
    SensorTree tree;
    tree.write("sys/class/powercap/intel-rapl:0/name", "package-0\n");
    tree.write("sys/class/powercap/intel-rapl:1/name", "package-1\n");
    tree.write("sys/class/powercap/intel-rapl:1/energy_uj", "1000000\n");
    tree.write("sys/class/powercap/intel-rapl:2/name", "psys\n");
    LinuxSensorSource source(tree.root());
    source.sample(t0);
    tree.write("sys/class/powercap/intel-rapl:1/energy_uj", "3000000\n");
    EXPECT_THAT(source.sample(t0 + std::chrono::seconds(1)).cpu.at(0).powers,
                ElementsAre(sensor("CPU Package", std::nullopt), sensor("CPU Package #2", 2.0)));
}

// hwmon chips → the names the front end looks for.
struct HwmonCase {
    // Label used as the test's name and printed form.
    const char* what;
    // Pairs of a path and its content.
    std::vector<std::pair<std::string, std::string>> files;  // below sys/class/hwmon
    // Expected cpu.temperatures, in order.
    std::vector<Sensor> cpu_temperatures;
    // Expected motherboard fans, in order.
    std::vector<Sensor> mainboard_fans;
};

void PrintTo(const HwmonCase& row, std::ostream* out) {
    *out << row.what;
}

class CompanionHwmonNames : public ::testing::TestWithParam<HwmonCase> {};

// Temperatures and fans are read as they stand, so one sample is enough.
TEST_P(CompanionHwmonNames, MapToTheDashboardsSensorNames) {
    SensorTree tree;
    for (const auto& [file, content] : GetParam().files) {
        tree.write(fs::path("sys/class/hwmon") / file, content);
    }
    LinuxSensorSource source(tree.root());
    const auto metrics = source.sample(t0);
    EXPECT_EQ(metrics.cpu.at(0).temperatures, GetParam().cpu_temperatures);
    EXPECT_EQ(metrics.motherboard.at(0).fans, GetParam().mainboard_fans);
}

// Inputs are in millidegrees: 47500 gives 47.5. Core numbers are shifted up by one ("Core 3"
// becomes "CPU Core #4"), and "Package id 1" becomes "CPU Package #2". The Core Average is (47.5 +
// 50.5) / 2 = 49.0, packages left out. Unlabelled board fans are named by their place in the list
// across chips, in fan-number order: fan10 comes after fan2 and is fifth, and an unreadable fan
// keeps its place with null. Chips without a CPU temperature leave a null "CPU Package".
INSTANTIATE_TEST_SUITE_P(
    Cases, CompanionHwmonNames,
    ::testing::Values(HwmonCase{"IntelPackagesAndCores",
                                {{"hwmon1/name", "coretemp"},
                                 {"hwmon1/temp1_label", "Package id 0"},
                                 {"hwmon1/temp1_input", "48000"},
                                 {"hwmon1/temp2_label", "Core 3"},
                                 {"hwmon1/temp2_input", "47500"},
                                 {"hwmon1/temp3_label", "Core 7"},
                                 {"hwmon1/temp3_input", "50500"},
                                 {"hwmon2/name", "coretemp"},
                                 {"hwmon2/temp1_label", "Package id 1"},
                                 {"hwmon2/temp1_input", "40000"}},
                                {{"CPU Package", 48.0},
                                 {"CPU Core #4", 47.5},
                                 {"CPU Core #8", 50.5},
                                 {"CPU Package #2", 40.0},
                                 {"Core Average", 49.0}},
                                {}},
                      HwmonCase{"AmdControlAndDieTemperatures",
                                {{"hwmon0/name", "k10temp"},
                                 {"hwmon0/temp1_label", "Tctl"},
                                 {"hwmon0/temp1_input", "67250"},
                                 {"hwmon0/temp2_label", "Tdie"},
                                 {"hwmon0/temp2_input", "40250"},
                                 {"hwmon0/temp3_label", "Tccd1"},
                                 {"hwmon0/temp3_input", "39000"}},
                                {{"CPU Package", 67.25}, {"CPU Die", 40.25}, {"CPU CCD #1", 39.0}},
                                {}},
                      HwmonCase{"UnlabelledAmdTemperatureIsThePackage",
                                {{"hwmon0/name", "k10temp"}, {"hwmon0/temp1_input", "55000"}},
                                {{"CPU Package", 55.0}},
                                {}},
                      // Old kernels keep a chip's files in its device/ folder.
                      HwmonCase{"ChipFilesInDeviceFolder",
                                {{"hwmon0/device/name", "zenpower"},
                                 {"hwmon0/device/temp1_label", "Tctl"},
                                 {"hwmon0/device/temp1_input", "61000"}},
                                {{"CPU Package", 61.0}},
                                {}},
                      HwmonCase{"BoardFansLabelledOrNumberedAcrossChips",
                                {{"hwmon0/name", "nct6775"},
                                 {"hwmon0/fan1_input", "900"},
                                 {"hwmon0/fan2_input", "0"},
                                 {"hwmon0/temp1_input", "30000"},
                                 {"hwmon1/name", "it8688"},
                                 {"hwmon1/fan1_label", "CPU_FAN"},
                                 {"hwmon1/fan1_input", "1500"},
                                 {"hwmon1/fan10_input", "700"},
                                 {"hwmon1/fan2_input", "broken"}},
                                {{"CPU Package", std::nullopt}},
                                {{"Fan #1", 900.0},
                                 {"Fan #2", 0.0},
                                 {"CPU_FAN", 1500.0},
                                 {"Fan #4", std::nullopt},
                                 {"Fan #5", 700.0}}},
                      HwmonCase{"GraphicsAndProcessorFansAreNotTheBoards",
                                {{"hwmon0/name", "amdgpu"},
                                 {"hwmon0/fan1_input", "1800"},
                                 {"hwmon1/name", "k10temp"},
                                 {"hwmon1/fan1_input", "1000"},
                                 {"hwmon2/name", "acpitz"},
                                 {"hwmon2/temp1_input", "90000"}},
                                {{"CPU Package", std::nullopt}},
                                {}}),
    [](const auto& row) { return std::string(row.param.what); });

// Without MemAvailable, free memory is MemFree + Buffers + Cached = 1 + 0.5 + 1.5 = 3 GiB out of 8
// GiB. Used is 5 GiB, so the load is 5 / 8 = 62.5%.
TEST(CompanionLinuxMemory, WithoutMemAvailableCountsReclaimableCache) {
    SensorTree tree;
    tree.write("proc/meminfo",
               "MemTotal: 8388608 kB\nMemFree: 1048576 kB\nBuffers: 524288 kB\n"
               "Cached: 1572864 kB\n");
    LinuxSensorSource source(tree.root());
    EXPECT_THAT(source.sample(t0).memory.at(0).load,
                ElementsAre(MemoryLoad{"Memory", 62.5, 8.0, 5.0, 3.0}));
}

// cpu0 has no cpufreq file and takes 1200.5 from cpuinfo. cpu1's 4100000 kHz (4100 MHz) wins over
// cpuinfo's 1300.25. cpu2 has an empty file and no cpuinfo entry, so it is null. The policy0
// folder adds no core, since 999 appears nowhere.
TEST(CompanionLinuxClocks, CpufreqFirstThenCpuinfo) {
    SensorTree tree;
    tree.write("proc/cpuinfo",
               "processor : 0\ncpu MHz : 1200.5\n\nprocessor : 1\ncpu MHz : 1300.25\n");
    tree.write("sys/devices/system/cpu/cpu1/cpufreq/scaling_cur_freq", "4100000\n");
    tree.write("sys/devices/system/cpu/cpu2/cpufreq/scaling_cur_freq", "\n");
    tree.write("sys/devices/system/cpu/cpufreq/policy0/scaling_cur_freq", "999\n");
    LinuxSensorSource source(tree.root());
    EXPECT_THAT(source.sample(t0).cpu.at(0).clocks,
                ElementsAre(sensor("CPU Core #1", 1200.5), sensor("CPU Core #2", 4100.0),
                            sensor("CPU Core #3", std::nullopt)));
}

// card1 has readings and so comes first. pci.ids knows vendor 10de but not device 0001, so the
// name falls back to "NVIDIA GPU". Its busy figure of 140 is capped at 100. card0 has no readings
// and gets nulls. card2's vendor 0x1234 is unknown and it has no device file, so its name is
// empty.
TEST(CompanionLinuxGpu, CardsWithReadingsComeFirstAndNamesFallBack) {
    SensorTree tree;
    // card0: an integrated adapter without readings; card1: a card whose hwmon
    // only /sys/class/hwmon lists; pci.ids knows neither device.
    tree.write("sys/class/drm/card0/device/vendor", "0x8086\n");
    tree.write("sys/class/drm/card0/device/device", "0x4680\n");
    tree.write("sys/class/drm/card1/device/vendor", "0x10de\n");
    tree.write("sys/class/drm/card1/device/device", "0x0001\n");
    tree.write("sys/class/drm/card1/device/gpu_busy_percent", "140\n");
    tree.write("sys/class/hwmon/hwmon0/name", "nouveau\n");
    tree.write("sys/class/hwmon/hwmon0/temp1_input", "45000\n");
    tree.write("sys/class/hwmon/hwmon0/fan1_input", "1234\n");
    tree.write("sys/class/drm/card2/device/vendor", "0x1234\n");
    tree.write("usr/share/hwdata/pci.ids", "10de  NVIDIA Corporation\n\t2484  GA104\n");
    LinuxSensorSource source(tree.root());
    const auto gpus = source.sample(t0).gpu;
    ASSERT_EQ(gpus.size(), 3u);
    EXPECT_EQ(gpus[0].hardware_name, "NVIDIA GPU");
    EXPECT_EQ(gpus[0].temperature, sensor("GPU Core", 45.0));
    EXPECT_THAT(gpus[0].fans, ElementsAre(sensor("GPU Fan #1", 1234.0)));
    EXPECT_THAT(gpus[0].loads, ElementsAre(sensor("GPU Core", 100.0)));
    EXPECT_EQ(gpus[1].hardware_name, "Intel GPU");
    EXPECT_EQ(gpus[1].temperature, sensor("GPU Core", std::nullopt));
    EXPECT_THAT(gpus[1].fans, IsEmpty());
    EXPECT_THAT(gpus[1].loads, ElementsAre(sensor("GPU Core", std::nullopt)));
    EXPECT_EQ(gpus[2].hardware_name, "");
}

// In the desktop fixture, hwmon3 is a link that lists a chip a second time. The copy keeps it as a
// link, and the chip is still counted as one card.
TEST(CompanionLinuxGpu, ChipListedTwiceThroughALinkIsOneCard) {
    SensorTree tree;
    tree.copy(fixtures / "desktop");
    ASSERT_TRUE(fs::is_symlink(tree.root() / "sys/class/hwmon/hwmon3"));
    LinuxSensorSource source(tree.root());
    EXPECT_EQ(source.sample(t0).gpu.size(), 1u);
}

}  // namespace
}  // namespace veltra::companion
