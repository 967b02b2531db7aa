// Readings from two counter samples, and the shared name cleaning.

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "companion/sensor_math.hpp"

namespace veltra::companion {
namespace {

// One pair of counter samples and the load expected from them, where nullopt means no reading can
// be given.
struct LoadCase {
    CpuTimes before;
    CpuTimes after;
    std::optional<double> expected;
};

TEST(CompanionLoadBetween, BusyShareOfTheTimeThatPassed) {
    // Worked cases: busy 1 of total 3 gives 33.33, so loads are rounded to two decimals. Busy 500
    // against total 100 would be 500 per cent, and it is clamped to 100.
    const LoadCase cases[] = {
        {{100, 1000}, {150, 1100}, 50.0},
        {{0, 0}, {1, 3}, 33.33},
        {{100, 1000}, {100, 1100}, 0.0},
        {{100, 1000}, {100, 1000}, std::nullopt},  // no time passed
        {{100, 1000}, {90, 1100}, std::nullopt},   // busy went back
        {{100, 1000}, {150, 900}, std::nullopt},   // total went back
        {{0, 0}, {500, 100}, 100.0},               // inconsistent counters: clamped
    };
    for (const auto& c : cases) {
        // The streamed counters name the failing case in the output.
        EXPECT_EQ(load_between(c.before, c.after), c.expected)
            << c.before.busy << "/" << c.before.total << " → " << c.after.busy << "/"
            << c.after.total;
    }
}

TEST(CompanionPowerBetween, UnwrapsWithTheRangeAndNeedsTimeToPass) {
    const SampleTime t0{};
    const auto max = std::numeric_limits<std::uint64_t>::max();
    // Five million µJ over one second gives 5.0. Without a range, a rising counter needs no
    // unwrapping.
    EXPECT_EQ(power_between({0, t0}, {5'000'000, t0 + std::chrono::seconds(1)}, std::nullopt), 5.0);
    EXPECT_EQ(power_between({900, t0}, {100, t0 + std::chrono::seconds(1)}, 1'000'000),
              std::optional<double>(1.0));  // (1e6 - 900 + 100) µJ ≈ 1 J
    // With the full 64-bit range, the wrap from max-10 to 10 is only 20 µJ, which rounds to 0.0.
    EXPECT_EQ(power_between({max - 10, t0}, {10, t0 + std::chrono::seconds(1)}, max), 0.0);
    // A counter that goes back with no known range cannot be unwrapped, so there is no reading.
    EXPECT_EQ(power_between({900, t0}, {100, t0 + std::chrono::seconds(1)}, std::nullopt),
              std::nullopt);
    EXPECT_EQ(power_between({900, t0}, {100, t0 + std::chrono::seconds(1)}, 500),
              std::nullopt);  // a range below the old reading is not this counter's
    // The second reading is stamped before the first, so there is no reading.
    EXPECT_EQ(power_between({0, t0 + std::chrono::seconds(1)}, {100, t0}, std::nullopt),
              std::nullopt);
}

TEST(CompanionGigabytes, AreBinaryWithTwoDecimals) {
    // 16 × 1024 × 1024 KiB is exactly 16 GiB.
    EXPECT_EQ(gigabytes_from_kib(16 * 1024 * 1024), 16.0);
    EXPECT_EQ(gigabytes_from_kib(1024 * 1024 + 512 * 1024), 1.5);
    EXPECT_EQ(gigabytes_from_bytes(1ull << 30), 1.0);
    // 1e9 / 2^30 is about 0.931, which rounds to 0.93.
    EXPECT_EQ(gigabytes_from_bytes(1'000'000'000), 0.93);
}

TEST(CompanionProcessorDisplayName, DropsTrademarkSignsAndTrims) {
    // Both the "(R)"/"(TM)" text and the ® ™ signs are dropped and the edges are trimmed. A name
    // made only of marks ends up empty.
    const std::pair<const char*, const char*> cases[] = {
        {"Example(R) Processor(TM) 3000 ", "Example Processor 3000"},
        {"  Example\u00ae Chip\u2122  ", "Example Chip"},
        {"(R)(TM)", ""},
        {"", ""},
    };
    for (const auto& [raw, shown] : cases) {
        EXPECT_EQ(processor_display_name(raw), shown) << raw;
    }
}

}  // namespace
}  // namespace veltra::companion
