/*
 * Checks that `SerialExecutor` runs posted jobs one at a time in posting order on a thread other
 * than the caller's, that a throwing job does not stop later ones, and that its destructor runs
 * everything still queued.
 */
#include "app/core/serial_executor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace veltra::app {
namespace {

TEST(SerialExecutorTest, RunsJobsInOrderOffTheCallingThreadAndSurvivesThrowingJobs) {
    // Not synchronised; it is only read after the executor's destructor has finished.
    std::vector<int> order;  // only touched by the executor's thread
    // Atomic because the jobs write it on the executor's thread while the test thread reads it
    // afterwards.
    std::atomic<bool> off_thread{true};
    const auto caller = std::this_thread::get_id();
    {
        SerialExecutor executor;
        for (int i = 0; i < 100; ++i) {
            executor.post([&, i] {
                if (std::this_thread::get_id() == caller) {
                    off_thread = false;
                }
                order.push_back(i);
                // Job 50 throws; the size check below only passes if jobs 51 to 99 still ran.
                if (i == 50) {
                    throw std::runtime_error("job failed");
                }
            });
        }
    }  // the destructor runs what was posted
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
    EXPECT_TRUE(off_thread);
}

}  // namespace
}  // namespace veltra::app
