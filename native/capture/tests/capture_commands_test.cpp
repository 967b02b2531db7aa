/*
 * Tests the capture commands through the dispatcher against scripted capture layers. Each test
 * calls a command by name and compares its rendered "ok" or "error" answer, then checks the
 * CaptureState, the threads the scripted system spawned, and the lines logged to the capture
 * target. The fixture registers the commands with the scripted system and an overlay on the
 * platform port, and edit() sets up cases by changing the state directly under its lock.
 */
#include "capture/capture_commands.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "capture/tests/scripted_layers.hpp"
#include "commands/task_runner.hpp"
#include "testing/call_command.hpp"
#include "testing/recording_logger.hpp"

namespace veltra::capture {
namespace {

using nlohmann::json;
using platform::testing::fresh_recording_logger;
using platform::testing::RecordingLogger;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ScriptedCapture;

class CaptureCommandsTest : public ::testing::Test {
  protected:
    // The body runs after every member is built, so the dispatcher exists when the commands are
    // registered. Clearing the shared logger keeps lines from earlier tests out of this one.
    CaptureCommandsTest() {
        logger.clear();
        register_capture_commands(dispatcher, capture.system, overlay);
    }

    // "ok <json>" or "error <text>".
    std::string call(const std::string& name, json args = json::object()) {
        return commands::testing::show(
            commands::testing::call_sync_command(dispatcher, name, std::move(args)));
    }

    CaptureState state() { return capture.state(); }
    void edit(const std::function<void(CaptureState&)>& change) {
        // with() answers false on a broken lock. A failed ASSERT here returns only from this
        // helper, not from the test.
        ASSERT_TRUE(capture.system->state().with(change));
    }

    RecordingLogger& logger = fresh_recording_logger();
    ScriptedCapture capture;
    // Uses the platform's own overlay port; the tests look only at its handle.
    SamplingOverlay overlay{system_overlay_port()};
    commands::TaskRunner runner{1, 1};
    commands::CommandDispatcher dispatcher{runner};
};

// The idle state is a 9 × 16 grid with no colours, so the snapshot is empty and logs a warning. As
// the later tests show, the first two status entries follow `running` and the thread's liveness.
TEST_F(CaptureCommandsTest, BeforeAnyStartTheStateIsIdle) {
    EXPECT_EQ(call("get_screen_colors_snapshot"), "ok [9,16,[]]");
    EXPECT_THAT(logger.lines(log::CAPTURE_TARGET),
                ElementsAre("WARN 屏幕颜色快照为空，可能屏幕捕获未启动或失败"));
    EXPECT_EQ(call("get_capture_status"), "ok [false,false,null]");
    EXPECT_EQ(call("get_sampling_bounds"), "error Capture not running");
    // Stopping or refreshing the overlay with nothing running succeeds without spawning a thread.
    EXPECT_EQ(call("stop_screen_capture_preview"), "ok null");
    EXPECT_EQ(call("update_sampling_bounds_display"), "ok null");
    EXPECT_THAT(capture.spawned, IsEmpty());
}

// Zero rows or columns become 1. A missing or null frequency keeps the earlier pause, while
// frequencies 0 and 1 both give 1000 ms.
TEST_F(CaptureCommandsTest, StartsSetTheGridTheModeAndThePause) {
    struct Case {
        std::string command;
        json args;
        std::uint32_t rows, cols;
        bool preview;
        std::uint64_t interval_ms;
    };
    // The pause before each start is 77 ms.
    const std::vector<Case> cases = {
        {"start_screen_capture_preview", {{"rows", 0}, {"cols", 0}}, 1, 1, true, 77},
        {"start_screen_capture_full",
         {{"rows", 3}, {"cols", 5}, {"frequency", 30}},
         3,
         5,
         false,
         100},
        {"start_screen_capture_preview",
         {{"rows", 1}, {"cols", 2}, {"frequency", 60}},
         1,
         2,
         true,
         50},
        {"start_screen_capture_full",
         {{"rows", 2}, {"cols", 2}, {"frequency", 120}},
         2,
         2,
         false,
         25},
        {"start_screen_capture_preview",
         {{"rows", 9}, {"cols", 16}, {"frequency", 45}},
         9,
         16,
         true,
         22},
        {"start_screen_capture_preview",
         {{"rows", 9}, {"cols", 16}, {"frequency", 0}},
         9,
         16,
         true,
         1000},
        {"start_screen_capture_preview",
         {{"rows", 9}, {"cols", 16}, {"frequency", 1}},
         9,
         16,
         true,
         1000},
        {"start_screen_capture_full",
         {{"rows", 4}, {"cols", 4}, {"frequency", nullptr}},
         4,
         4,
         false,
         77},
        {"start_screen_capture_full",
         {{"rows", 64}, {"cols", 64}, {"frequency", 7}},
         64,
         64,
         false,
         142},
    };
    for (const Case& c : cases) {
        // Resets the pause before each start so that a case without a frequency shows the pause
        // being kept, not one left over from the case before.
        edit([](CaptureState& s) { s.interval_ms = 77; });
        EXPECT_EQ(call(c.command, c.args), "ok null") << c.args;
        const CaptureState s = state();
        EXPECT_EQ(s.rows, c.rows) << c.args;
        EXPECT_EQ(s.cols, c.cols) << c.args;
        EXPECT_EQ(s.preview, c.preview) << c.args;
        EXPECT_EQ(s.interval_ms, c.interval_ms) << c.args;
        EXPECT_TRUE(s.running);
        // Each start sizes the colours to rows × cols.
        EXPECT_EQ(s.colors.size(), std::size_t{c.rows} * c.cols) << c.args;
    }
    // All nine starts share the single spawned thread.
    EXPECT_EQ(capture.spawned.size(), 1u) << "the thread that exists is reused";
}

// Going from 1 × 2 to 2 × 1 keeps the colours because the cell count is still 2; going to 1 × 3
// refills the grid with black.
TEST_F(CaptureCommandsTest, TheGridIsResizedOnlyWhenItsCellCountChanges) {
    EXPECT_EQ(call("start_screen_capture_preview", {{"rows", 1}, {"cols", 2}}), "ok null");
    EXPECT_EQ(call("get_screen_colors_snapshot"), "ok [1,2,[[0,0,0],[0,0,0]]]");

    edit([](CaptureState& s) { s.colors = {{1, 2, 3}, {4, 5, 6}}; });
    EXPECT_EQ(call("start_screen_capture_full", {{"rows", 2}, {"cols", 1}}), "ok null");
    EXPECT_EQ(call("get_screen_colors_snapshot"), "ok [2,1,[[1,2,3],[4,5,6]]]")
        << "same count: the old colours stay until the next frame";

    EXPECT_EQ(call("start_screen_capture_full", {{"rows", 1}, {"cols", 3}}), "ok null");
    EXPECT_EQ(call("get_screen_colors_snapshot"), "ok [1,3,[[0,0,0],[0,0,0],[0,0,0]]]");
}

TEST_F(CaptureCommandsTest, AStopKeepsTheLastGrid) {
    ASSERT_EQ(call("start_screen_capture_preview", {{"rows", 1}, {"cols", 1}}), "ok null");
    edit([](CaptureState& s) { s.colors = {{7, 8, 9}}; });
    EXPECT_EQ(call("stop_screen_capture_preview"), "ok null");
    EXPECT_EQ(call("get_screen_colors_snapshot"), "ok [1,1,[[7,8,9]]]");
    // A stop clears `running` at once while the thread's liveness flag stays set, and it logs
    // nothing.
    EXPECT_EQ(call("get_capture_status"), "ok [false,true,null]")
        << "the thread has not noticed the stop yet";
    EXPECT_THAT(logger.lines(log::CAPTURE_TARGET), IsEmpty());
}

TEST_F(CaptureCommandsTest, AThreadIsCreatedOnlyWhenNoneIsAlive) {
    const json args = {{"rows", 2}, {"cols", 2}};
    const std::vector<std::pair<std::string, std::size_t>> steps = {
        {"start_screen_capture_preview", 1},  // idle: a new thread
        {"start_screen_capture_full", 1},     // capturing: the same thread
        {"stop_screen_capture_preview", 1},   // stopping
        {"start_screen_capture_preview", 1},  // before the thread noticed: reused
    };
    for (const auto& [command, threads] : steps) {
        EXPECT_EQ(call(command, command.starts_with("start") ? args : json::object()), "ok null");
        EXPECT_EQ(capture.spawned.size(), threads) << command;
    }
    EXPECT_EQ(call("get_capture_status"), "ok [true,true,null]");

    // The thread ended on a failure: the dead state, which a start leaves.
    edit([](CaptureState& s) { s.thread_alive = false; });
    EXPECT_EQ(call("get_capture_status"), "ok [true,false,null]");
    EXPECT_EQ(call("start_screen_capture_preview", args), "ok null");
    EXPECT_EQ(capture.spawned.size(), 2u);
    EXPECT_EQ(call("get_capture_status"), "ok [true,true,null]");
}

// A failed spawn is answered and logged with the thread-creation error, leaves the lock intact and
// counts no thread, so the retry's spawn is the first one recorded.
TEST_F(CaptureCommandsTest, AThreadThatCannotBeCreatedIsReportedAndRetried) {
    capture.spawn_failure = "Resource temporarily unavailable";
    EXPECT_EQ(call("start_screen_capture_full", {{"rows", 1}, {"cols", 1}}),
              "error 创建屏幕捕获线程失败: Resource temporarily unavailable");
    EXPECT_THAT(logger.lines(log::CAPTURE_TARGET),
                ElementsAre("ERROR 启动屏幕捕获失败: 创建屏幕捕获线程失败: Resource "
                            "temporarily unavailable"));
    EXPECT_EQ(call("get_capture_status"), "ok [true,false,null]");
    EXPECT_FALSE(capture.system->state().is_broken());

    capture.spawn_failure.reset();
    EXPECT_EQ(call("start_screen_capture_full", {{"rows", 1}, {"cols", 1}}), "ok null");
    EXPECT_EQ(capture.spawned.size(), 1u);
}

// The limit is 1048576 cells, exactly 1024 × 1024. A refused grid leaves the idle defaults, so
// 1025 × 1024 fails and 1024 × 1024 passes.
TEST_F(CaptureCommandsTest, AnOversizedGridIsRefusedAndChangesNothing) {
    EXPECT_EQ(call("start_screen_capture_preview", {{"rows", 4294967295u}, {"cols", 4294967295u}}),
              "error 采样网格过大: 4294967295 × 4294967295 个单元格，最多 1048576 个");
    EXPECT_EQ(call("start_screen_capture_full", {{"rows", 1025}, {"cols", 1024}}),
              "error 采样网格过大: 1025 × 1024 个单元格，最多 1048576 个");
    const CaptureState s = state();
    EXPECT_EQ(s.rows, 9u);
    EXPECT_EQ(s.cols, 16u);
    EXPECT_FALSE(s.running);
    EXPECT_THAT(s.colors, IsEmpty());
    EXPECT_THAT(capture.spawned, IsEmpty());

    EXPECT_EQ(call("start_screen_capture_full", {{"rows", 1024}, {"cols", 1024}}), "ok null");
    EXPECT_EQ(state().colors.size(), 1024u * 1024u);
}

TEST_F(CaptureCommandsTest, SamplingBoundsFollowTheScreen) {
    ASSERT_EQ(call("start_screen_capture_full", {{"rows", 1}, {"cols", 1}}), "ok null");
    // The bounds read 15 and 205, then width − 30 and height − 410, clamped at 0: 1920 × 1080
    // gives 1890 and 670, and 20 × 300 gives 0 and 0. A zero dimension is an error.
    const std::vector<std::pair<ScreenSize, std::string>> cases = {
        {{1920, 1080}, "ok [15,205,1890,670,15,205]"},
        {{2560, 1440}, "ok [15,205,2530,1030,15,205]"},
        {{20, 300}, "ok [15,205,0,0,15,205]"},
        {{0, 1080}, "error Screen dimensions not available"},
        {{1920, 0}, "error Screen dimensions not available"},
    };
    for (const auto& [screen, answer] : cases) {
        capture.script.screen = screen;
        EXPECT_EQ(call("get_sampling_bounds"), answer) << screen.width << "x" << screen.height;
    }
    EXPECT_EQ(call("stop_screen_capture_preview"), "ok null");
    EXPECT_EQ(call("get_sampling_bounds"), "error Capture not running");
}

// With the lock broken, every command that uses the state answers the poison text and only three
// of them log it. Refreshing the overlay still succeeds.
TEST_F(CaptureCommandsTest, ABrokenLockIsAnsweredWithThePoisonText) {
    capture.break_lock();
    const std::string poison = "error poisoned lock: another task failed inside";
    struct Case {
        std::string command;
        json args;
        std::vector<std::string> logs;
    };
    const std::vector<Case> cases = {
        {"start_screen_capture_preview",
         {{"rows", 1}, {"cols", 1}},
         {"ERROR 启动屏幕捕获失败: poisoned lock: another task failed inside"}},
        {"start_screen_capture_full", {{"rows", 1}, {"cols", 1}}, {}},
        {"stop_screen_capture_preview", json::object(), {}},
        {"get_screen_colors_snapshot",
         json::object(),
         {"ERROR 获取屏幕颜色快照失败: poisoned lock: another task failed inside"}},
        {"get_capture_status",
         json::object(),
         {"ERROR 获取捕获状态失败: poisoned lock: another task failed inside"}},
        {"get_sampling_bounds", json::object(), {}},
        {"toggle_sampling_bounds_display", {{"show", true}}, {}},
        {"toggle_sampling_bounds_display", {{"show", false}}, {}},
    };
    for (const Case& c : cases) {
        logger.clear();
        EXPECT_EQ(call(c.command, c.args), poison) << c.command;
        EXPECT_EQ(logger.lines(log::CAPTURE_TARGET), c.logs) << c.command;
    }
    // Handle 0 names no window, so neither toggle created one.
    EXPECT_EQ(overlay.handle(), 0u) << "no window was made";
    EXPECT_EQ(call("update_sampling_bounds_display"), "ok null");
    EXPECT_THAT(capture.spawned, IsEmpty());
}

// Missing keys, a negative count and a non-boolean `show` are all refused before any state changes
// or a thread starts.
TEST_F(CaptureCommandsTest, ArgumentsAreCheckedBeforeTheBody) {
    const std::vector<std::tuple<std::string, json, std::string>> cases = {
        {"start_screen_capture_preview", json::object(),
         "error invalid args `rows` for command `start_screen_capture_preview`: command "
         "start_screen_capture_preview missing required key rows"},
        {"start_screen_capture_full",
         {{"rows", 1}},
         "error invalid args `cols` for command `start_screen_capture_full`: command "
         "start_screen_capture_full missing required key cols"},
    };
    for (const auto& [command, args, answer] : cases) {
        EXPECT_EQ(call(command, args), answer);
    }
    EXPECT_THAT(call("start_screen_capture_full", {{"rows", -1}, {"cols", 1}}),
                ::testing::HasSubstr("invalid value: "));
    EXPECT_THAT(call("toggle_sampling_bounds_display", {{"show", "yes"}}),
                ::testing::HasSubstr("invalid type: "));
    EXPECT_FALSE(state().running);
    EXPECT_THAT(capture.spawned, IsEmpty());
}

}  // namespace
}  // namespace veltra::capture
