// The Win32 source on the system it runs on: what it can read without a
// driver, and nulls where it cannot.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "companion/tests/printers.hpp"
#include "companion/windows/windows_sensor_source.hpp"

namespace veltra::companion {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The first sample has no earlier counters, so CPU Total is present but null. Only the second
// sample can compare two readings.
TEST(CompanionWindowsSource, TotalLoadNeedsTwoSamples) {
    WindowsSensorSource source;
    const SampleTime t0{};
    const auto first = source.sample(t0);
    ASSERT_EQ(first.cpu.size(), 1u);
    EXPECT_THAT(first.cpu[0].logical_processors, ElementsAre(Sensor{"CPU Total", std::nullopt}));

    // Make sure some processor time passes between the samples.
    volatile double spin = 0;
    // The volatile store keeps the loop from being optimised away, so busy processor time really
    // grows between the samples.
    for (int i = 0; i < 50'000'000; ++i) {
        spin = spin + std::sqrt(static_cast<double>(i));
    }
    // The load comes from the system counters read inside sample(), not from this timestamp.
    const auto second = source.sample(t0 + std::chrono::seconds(1));
    const auto& total = second.cpu[0].logical_processors.at(0);
    EXPECT_EQ(total.name, "CPU Total");
    ASSERT_TRUE(total.value);
    EXPECT_GE(*total.value, 0.0);
    EXPECT_LE(*total.value, 100.0);
}

TEST(CompanionWindowsSource, MemoryAddsUpAndDriverReadingsAreNull) {
    WindowsSensorSource source;
    const auto metrics = source.sample(SampleTime{});

    const auto& memory = metrics.memory.at(0).load.at(0);
    EXPECT_EQ(memory.name, "Memory");
    ASSERT_TRUE(memory.total && memory.used && memory.free);
    EXPECT_GT(*memory.total, 0.0);
    // Total, used and free are each rounded to two decimals on their own, so used + free can
    // differ from total by about 0.01.
    EXPECT_NEAR(*memory.used + *memory.free, *memory.total, 0.02);

    const auto& cpu = metrics.cpu.at(0);
    // Temperature and power are fixed entries whose value is always null in this source.
    EXPECT_THAT(cpu.temperatures, ElementsAre(Sensor{"CPU Package", std::nullopt}));
    EXPECT_THAT(cpu.powers, ElementsAre(Sensor{"CPU Package", std::nullopt}));
    EXPECT_EQ(cpu.name.find("(R)"), std::string::npos);
    // There is one clock per processor key, numbered from #1.
    for (const auto& clock : cpu.clocks) {
        EXPECT_THAT(clock.name, ::testing::StartsWith("CPU Core #"));
    }
    ASSERT_EQ(metrics.motherboard.size(), 1u);
    EXPECT_THAT(metrics.motherboard[0].fans, IsEmpty());
    // The list may be empty when no display adapter name was found, so these checks apply only
    // when one exists.
    for (const auto& gpu : metrics.gpu) {
        EXPECT_FALSE(gpu.hardware_name.empty());
        EXPECT_EQ(gpu.temperature, (Sensor{"GPU Core", std::nullopt}));
        EXPECT_THAT(gpu.fans, IsEmpty());
    }
}

}  // namespace
}  // namespace veltra::companion
