// Ending the companion at exit: by image name (Windows) and by the recorded
// process ids (elsewhere).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/testing/scripted_runner.hpp"
#include "shell/companion.hpp"

#ifndef _WIN32
#include <signal.h>

#include <cerrno>
#endif

namespace veltra::shell {
namespace {

using platform::testing::ScriptedRunner;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(KillCompanionByImageName, RunsTaskkillThroughCmdWithOutputDiscarded) {
    ScriptedRunner runner;
    runner.then(platform::testing::exited(128, "", "ERROR: process not found"));
    kill_companion_by_image_name(runner);
    ASSERT_EQ(runner.runs().size(), 1u);
    const auto run = runner.runs().front();
    EXPECT_THAT(run.argv(),
                ElementsAre("cmd", "/c", "taskkill", "/F", "/IM", "RirerozoRezoduvAduriva.exe"));
    EXPECT_EQ(run.options.output, platform::OutputMode::Discard);
}

TEST(KillCompanionByImageName, IgnoresThatCmdCannotStart) {
    ScriptedRunner runner;
    runner.then(std::unexpected(std::string("cannot start")));
    kill_companion_by_image_name(runner);
    EXPECT_EQ(runner.runs().size(), 1u);
}

TEST(KillStartedCompanions, EndsEveryRecordedProcessOnce) {
    ScriptedRunner runner;
    kill_started_companions(runner);
    EXPECT_THAT(runner.terminated(), IsEmpty());

    remember_started_companion(101);
    remember_started_companion(202);
    kill_started_companions(runner);
    kill_started_companions(runner);
    EXPECT_THAT(runner.terminated(), ElementsAre(101, 202));
    EXPECT_THAT(runner.runs(), IsEmpty());
}

TEST(KillCompanion, TakesThePlatformsWay) {
    ScriptedRunner runner;
    remember_started_companion(303);
    kill_companion(runner);
#ifdef _WIN32
    EXPECT_EQ(runner.runs().size(), 1u);
    kill_started_companions(runner);  // leaves no record for other tests
#else
    EXPECT_THAT(runner.terminated(), ElementsAre(303));
    EXPECT_THAT(runner.runs(), IsEmpty());
#endif
}

#ifndef _WIN32
TEST(KillCompanion, EndsTheCompanionThatWasStarted) {
    platform::ProcessRunner& runner = platform::system_process_runner();
    const auto pid = runner.start_detached("sleep", {"60"});
    ASSERT_TRUE(pid) << pid.error();
    remember_started_companion(*pid);
    kill_companion(runner);
    EXPECT_EQ(::kill(static_cast<pid_t>(*pid), 0), -1);
    EXPECT_EQ(errno, ESRCH);
}
#endif

}  // namespace
}  // namespace veltra::shell
