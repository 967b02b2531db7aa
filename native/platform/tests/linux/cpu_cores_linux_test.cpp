// Physical cores from the CPU topology in sysfs, else from /proc/cpuinfo.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cpu_cores.hpp"
#include "testing/fixture_tree.hpp"

namespace veltra::platform {
namespace {

using testing::FixtureTree;

// One processor folder under sys/devices/system/cpu. Without `package`, neither id file is
// written; `die_id` is written only when `die` is set.
struct Cpu {
    std::string folder;
    const char* package;  // nullptr: no topology (an offline processor)
    const char* core;
    const char* die = nullptr;
};

// `label` names the generated test and is all that `PrintTo` prints for a failing case.
struct TopologyCase {
    const char* label;
    std::vector<Cpu> cpus;
    std::string cpuinfo;
    std::uint64_t expected;

    friend void PrintTo(const TopologyCase& c, std::ostream* out) { *out << c.label; }
};

// The folder is created even when no id is written, so offline processors and other folders such
// as cpufreq exist but have no topology.
void write_cpus(const FixtureTree& tree, const std::vector<Cpu>& cpus) {
    for (const Cpu& cpu : cpus) {
        const std::string topology = "sys/devices/system/cpu/" + cpu.folder + "/topology/";
        tree.folder("sys/devices/system/cpu/" + cpu.folder);
        if (cpu.package != nullptr) {
            tree.write(topology + "physical_package_id", std::string(cpu.package) + "\n");
            tree.write(topology + "core_id", std::string(cpu.core) + "\n");
        }
        if (cpu.die != nullptr) {
            tree.write(topology + "die_id", std::string(cpu.die) + "\n");
        }
    }
}

class PhysicalCoreCount : public ::testing::TestWithParam<TopologyCase> {};

TEST_P(PhysicalCoreCount, CountsDistinctCores) {
    FixtureTree tree("cores");
    write_cpus(tree, GetParam().cpus);
    // An empty `cpuinfo` writes no file, so a case can have neither source to read.
    if (!GetParam().cpuinfo.empty()) {
        tree.write("proc/cpuinfo", GetParam().cpuinfo);
    }
    EXPECT_EQ(physical_core_count(tree.path()), GetParam().expected);
}

// Four processors and three distinct (physical id, core id) pairs: processors 0 and 1 share
// package 0, core 0.
const std::string two_by_two_cpuinfo =
    "processor\t: 0\nphysical id\t: 0\ncore id\t\t: 0\n\n"
    "processor\t: 1\nphysical id\t: 0\ncore id\t\t: 0\n\n"
    "processor\t: 2\nphysical id\t: 1\ncore id\t\t: 0\n\n"
    "processor\t: 3\nphysical id\t: 1\ncore id\t\t: 1\n";

// Cores count as distinct by package, die and core id together, so equal core ids on different
// packages or dies are two cores; folders without topology add nothing.
INSTANTIATE_TEST_SUITE_P(
    Trees, PhysicalCoreCount,
    ::testing::Values(
        TopologyCase{
            "SiblingThreadsShareACore",
            {{"cpu0", "0", "0"}, {"cpu1", "0", "0"}, {"cpu2", "0", "1"}, {"cpu3", "0", "1"}},
            "",
            2},
        TopologyCase{"SameCoreIdOnTwoPackages", {{"cpu0", "0", "0"}, {"cpu1", "1", "0"}}, "", 2},
        TopologyCase{
            "SameCoreIdOnTwoDies", {{"cpu0", "0", "0", "0"}, {"cpu1", "0", "0", "1"}}, "", 2},
        TopologyCase{
            "OfflineProcessorAndOtherFoldersAreSkipped",
            {{"cpu0", "0", "0"}, {"cpu1", nullptr, nullptr}, {"cpufreq", nullptr, nullptr}},
            "",
            1},
        TopologyCase{"WithoutTopologyCpuinfoCounts", {}, two_by_two_cpuinfo, 3},
        TopologyCase{"NothingToReadGivesZero", {}, "", 0}),
    [](const auto& test) { return std::string(test.param.label); });

// With no root argument it reads the machine the test runs on.
TEST(PhysicalCoreCountOfThisPc, IsAtLeastOne) {
    EXPECT_GE(physical_core_count(), 1u);
}

}  // namespace
}  // namespace veltra::platform
