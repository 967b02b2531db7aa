/*
 * Checks that the physical core count on this machine lies between one and the logical processor
 * count, where a zero from hardware_concurrency counts as one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/cpu_cores.hpp"

namespace veltra::platform {
namespace {

TEST(PhysicalCoreCountOfThisPc, IsBetweenOneAndTheLogicalProcessors) {
    const std::uint64_t cores = physical_core_count();
    EXPECT_GE(cores, 1u);
    EXPECT_LE(cores, std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace veltra::platform
