/*
 * Checks build_app_context_on_own_thread. Called without arguments, it builds the real context.
 * Given a builder, it runs that function on a thread with kConfigThreadStackBytes of stack. A
 * thrown exception becomes a BuildFailed error, and a thread that cannot be created becomes
 * ThreadNotCreated without the builder running.
 */
#include "app/context/config_thread.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <stdexcept>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace veltra::app {
namespace {

TEST(ConfigThreadTest, BuildsTheContextOnItsThread) {
    auto context = build_app_context_on_own_thread();
    ASSERT_TRUE(context.has_value()) << context.error().message;
    EXPECT_EQ(context->identity.version, "2.4.9");
}

// Uses more stack than a default Windows thread has (1 MiB).
int use_six_mebibytes_of_stack() {
    // volatile keeps the writes to the 6 MiB array from being removed. Writing one byte every 4096
    // bytes touches the whole block.
    volatile char block[6 * 1024 * 1024];
    for (std::size_t i = 0; i < sizeof block; i += 4096) {
        block[i] = static_cast<char>(i);
    }
    return block[4096];
}

TEST(ConfigThreadTest, ThreadHasEightMebibytesOfStack) {
    std::size_t stack_seen = 0;
    auto context = build_app_context_on_own_thread([&] {
        (void)use_six_mebibytes_of_stack();
#if defined(__linux__)
        pthread_attr_t attributes;
        // On Linux the thread's real stack size is read. Elsewhere the constant is assumed, and
        // only surviving the 6 MiB use is checked.
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack_seen);
        pthread_attr_destroy(&attributes);
#else
        stack_seen = kConfigThreadStackBytes;
#endif
        return AppContext{};
    });
    ASSERT_TRUE(context.has_value()) << context.error().message;
    EXPECT_GE(stack_seen, kConfigThreadStackBytes);
}

TEST(ConfigThreadTest, ExceptionOnTheThreadIsABuildFailure) {
    auto context = build_app_context_on_own_thread(
        []() -> AppContext { throw std::runtime_error("icon table broken"); });
    ASSERT_FALSE(context.has_value());
    EXPECT_EQ(context.error().kind, ConfigFailure::BuildFailed);
    EXPECT_EQ(context.error().message,
              "creating the generated configuration failed fatally: icon table broken");
}

TEST(ConfigThreadTest, ThreadThatCannotBeCreated) {
    bool ran = false;
    auto context = build_app_context_on_own_thread(
        [&] {
            ran = true;
            return AppContext{};
        },
        std::numeric_limits<std::size_t>::max() / 2);
    ASSERT_FALSE(context.has_value());
    EXPECT_FALSE(ran);
    EXPECT_EQ(context.error().kind, ConfigFailure::ThreadNotCreated);
    // The message names 8MiB, even though a far larger stack was requested here.
    EXPECT_EQ(context.error().message, "unable to create thread with 8MiB stack");
}

}  // namespace
}  // namespace veltra::app
