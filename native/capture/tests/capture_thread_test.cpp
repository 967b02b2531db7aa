/*
 * Drives the capture thread against ScriptedCapture. Its layers replay queued results for
 * duplication creation, frame acquisition, texture reads, display-mode readings and GDI copies,
 * record each event in a trace and a count, and stop the thread after a set number of pauses. Each
 * test fills the script, runs the thread body on its own thread, then checks the lines logged
 * under the capture target, the colour grid in the shared state and the event counts. The failure
 * classifier and the advice lookup are checked on their own as plain functions, because the loop's
 * choices rest on them.
 */
#include "capture/capture_thread.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "capture/capture_control.hpp"
#include "capture/tests/scripted_layers.hpp"
#include "testing/recording_logger.hpp"

namespace veltra::capture {
namespace {

using platform::testing::fresh_recording_logger;
using platform::testing::RecordingLogger;
using testing::DUPLICATION_COLOR;
using ::testing::ElementsAre;
using testing::GDI_COLOR;
using ::testing::IsEmpty;
using testing::ScriptedCapture;

// The two modes differ only in width, so a reading that moves from MODE_A to MODE_B is a mode
// change, logged as 40x20@60Hz -> 80x20@60Hz.
constexpr DisplayMode MODE_A{40, 20, 60};
constexpr DisplayMode MODE_B{80, 20, 60};
// The advice line logged for a creation failure whose text matches no known code, as with the
// "boom" used below to push a run onto GDI.
constexpr std::string_view UNKNOWN_ADVICE = "ERROR 未知错误，建议更新显卡驱动或重启电脑";

class CaptureThreadTest : public ::testing::Test {
  protected:
    // Cleared so that only this test's lines are compared.
    CaptureThreadTest() { logger.clear(); }

    // One cell from the left strip: the whole 40 × 20 frame's colour.
    void run_thread() {
        (void)capture.system->state().with([](CaptureState& state) {
            // The shape goes in through the system's state lock before the run, so the thread
            // samples a 1 × 1 grid and colors() holds at most one entry.
            state.rows = 1;
            state.cols = 1;
        });
        // Runs the thread body on this thread and returns once the loop has ended, so every check
        // after it sees the final state.
        capture.run_thread();
    }

    // Only lines recorded under the capture target, each as level, space, text.
    std::vector<std::string> logs() const { return logger.lines(log::CAPTURE_TARGET); }
    // Taken from one snapshot of the state; empty while no frame has been sampled.
    std::vector<Rgb> colors() { return capture.state().colors; }

    RecordingLogger& logger = fresh_recording_logger();
    ScriptedCapture capture;
};

// Classes are tried in a fixed order, AccessLost, then Timeout, then TextureOrArgument, and the
// first that matches wins wherever its marker sits: "0x887A0027 after 0x887A0026" is AccessLost
// although the timeout code comes first. Matching is case-sensitive, so lower-case hex or a
// capitalised phrase falls to Other, as does the empty string.
TEST(FrameFailureTest, DescriptionsAreClassifiedInOrder) {
    const std::vector<std::pair<std::string, FrameFailure>> cases = {
        {"AcquireNextFrame: DXGI_ERROR_ACCESS_LOST (0x887A0026)", FrameFailure::AccessLost},
        {"hr 0x887A0026", FrameFailure::AccessLost},
        {"DXGI_ERROR_WAIT_TIMEOUT", FrameFailure::Timeout},
        {"0x887A0027", FrameFailure::Timeout},
        {"E_INVALIDARG", FrameFailure::TextureOrArgument},
        {"code 0x80070057", FrameFailure::TextureOrArgument},
        {"参数错误", FrameFailure::TextureOrArgument},
        {"failed to create texture: 0x8007000E", FrameFailure::TextureOrArgument},
        {"Failed To Create Texture", FrameFailure::Other},  // the search is case-sensitive
        {"0x887a0026", FrameFailure::Other},
        {"", FrameFailure::Other},
        // First match wins.
        {"0x887A0027 after 0x887A0026", FrameFailure::AccessLost},
        {"E_INVALIDARG, DXGI_ERROR_WAIT_TIMEOUT", FrameFailure::Timeout},
    };
    for (const auto& [description, expected] : cases) {
        EXPECT_EQ(classify_frame_failure(description), expected) << description;
    }
}

// Advice follows its own order, unsupported before access denied, so "0x80070005 then 0x887A0004"
// gets the unsupported line; a text matching nothing, even the texture phrase the classifier
// accepts, gets the generic line.
TEST(FrameFailureTest, RefusedDuplicationsGetOneAdviceLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"DuplicateOutput: DXGI_ERROR_UNSUPPORTED (0x887A0004)",
         "显卡或驱动不支持 Desktop Duplication API，建议更新显卡驱动"},
        {"0x887A0022",
         "Desktop Duplication API 当前不可用，可能被其他应用占用（如 OBS、Xbox Game "
         "Bar、远程桌面等）"},
        {"DXGI_ERROR_NOT_CURRENTLY_AVAILABLE",
         "Desktop Duplication API 当前不可用，可能被其他应用占用（如 OBS、Xbox Game "
         "Bar、远程桌面等）"},
        {"E_ACCESSDENIED",
         "访问被拒绝，检查安全软件设置或 Windows 隐私设置（设置 > 隐私 > 屏幕录制）"},
        {"hr=0x80070005",
         "访问被拒绝，检查安全软件设置或 Windows 隐私设置（设置 > 隐私 > 屏幕录制）"},
        {"0x80070057", "参数错误，可能是显示配置问题，建议检查显示设置或重启显示驱动"},
        {"参数错误", "参数错误，可能是显示配置问题，建议检查显示设置或重启显示驱动"},
        {"failed to create texture", "未知错误，建议更新显卡驱动或重启电脑"},
        {"0x80070005 then 0x887A0004",
         "显卡或驱动不支持 Desktop Duplication API，建议更新显卡驱动"},
    };
    for (const auto& [description, advice] : cases) {
        EXPECT_EQ(duplication_advice(description), advice) << description;
    }
}

// With no adapter or no output the thread logs two lines and ends without opening GDI, leaving the
// status at (true, false, none), where a plain stop leaves (false, false, none).
TEST_F(CaptureThreadTest, WithoutAdapterOrOutputTheThreadEndsWithoutGdi) {
    const std::vector<std::pair<OutputAbsence, std::vector<std::string>>> cases = {
        {OutputAbsence::NoAdapter,
         {"ERROR 无法获取显示适配器（索引0）",
          "ERROR 可能原因：1) 没有可用的显示适配器 2) 显卡驱动未正确安装 3) 系统不支持 DirectX"}},
        {OutputAbsence::NoOutput,
         {"ERROR 无法获取显示器输出（索引0）",
          "ERROR 可能原因：1) 显示器未连接 2) 显示配置异常 3) 多显示器配置问题"}},
    };
    for (const auto& [absence, lines] : cases) {
        logger.clear();
        // A fresh capture for each case, since the absence must be in the script before its thread
        // runs.
        ScriptedCapture dead;
        dead.script.absence = absence;
        dead.run_thread();
        EXPECT_EQ(logger.lines(log::CAPTURE_TARGET), lines);
        EXPECT_EQ(dead.script.counts["gdi open"], 0);
        EXPECT_EQ(get_capture_status(*dead.system), CaptureStatus(true, false, std::nullopt));
    }
}

// A refused creation logs the generic failure line plus one advice line, then the GDI loop fills
// the grid. DPI and COM set-up run once for the thread, and the GDI side does its own DPI step
// once.
TEST_F(CaptureThreadTest, ARefusedDuplicationIsAdvisedAndGdiTakesOver) {
    capture.script.creations = {"DuplicateOutput: E_ACCESSDENIED (0x80070005)"};
    run_thread();
    EXPECT_THAT(logs(), ElementsAre("ERROR D3D11 屏幕捕获 API 初始化失败",
                                    "ERROR 访问被拒绝，检查安全软件设置或 Windows "
                                    "隐私设置（设置 > 隐私 > 屏幕录制）"));
    EXPECT_EQ(colors(), std::vector<Rgb>{GDI_COLOR});
    EXPECT_EQ(capture.script.counts["dpi"], 1);
    EXPECT_EQ(capture.script.counts["com"], 1);
    EXPECT_EQ(capture.script.counts["gdi dpi"], 1);
}

// One run of the duplication loop: its scripted results, what it logs, the
// layer whose colours end up in the grid, and how often it created a duplication.
struct LoopCase {
    std::string name{};
    // Results taken in order: an empty string is a success, any other text is the failure
    // description.
    std::deque<std::string> creations{};
    std::deque<std::string> acquisitions{};
    std::deque<std::string> reads{};
    // Readings taken in order; a nullopt is a failed reading.
    std::deque<std::optional<DisplayMode>> modes{};
    // What each mode reading returns once the queue above is used up.
    DisplayMode later_mode = MODE_A;
    std::vector<std::string> logs{};
    Rgb grid_color = DUPLICATION_COLOR;
    // Expected number of "create" events, the first one included.
    int creations_made = 1;
    int pauses = 1;
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const LoopCase& c, std::ostream* out) {
    *out << c.name;
}

class DuplicationLoopTest : public CaptureThreadTest,
                            public ::testing::WithParamInterface<LoopCase> {};

TEST_P(DuplicationLoopTest, HandlesFailuresByTheirClass) {
    const LoopCase& c = GetParam();
    capture.script.creations = c.creations;
    capture.script.acquisitions = c.acquisitions;
    capture.script.reads = c.reads;
    capture.script.modes = c.modes;
    capture.script.mode = c.later_mode;
    // The script stops the thread at this pause, so a case that never leaves duplication still
    // ends.
    capture.script.stop_after_pauses = c.pauses;
    run_thread();
    EXPECT_EQ(logs(), c.logs);
    EXPECT_EQ(colors(), std::vector<Rgb>{c.grid_color});
    EXPECT_EQ(capture.script.counts["create"], c.creations_made);
    // GDI is opened exactly once when the case expects the GDI colour, and never otherwise.
    EXPECT_EQ(capture.script.counts["gdi open"], c.grid_color == GDI_COLOR ? 1 : 0);
    EXPECT_FALSE(capture.state().thread_alive);
}

// Each carries a marker of a different class; plain texts such as "a1" classify as Other.
const std::string LOST = "AcquireNextFrame: DXGI_ERROR_ACCESS_LOST (0x887A0026)";
const std::string TIMEOUT = "AcquireNextFrame: DXGI_ERROR_WAIT_TIMEOUT (0x887A0027)";
const std::string BAD_ARGUMENT = "CopyResource: E_INVALIDARG (0x80070057)";

// A warning is written for the failure that starts a run, and the third failure in a row switches
// to GDI, so r1, r2, success, r3, r4 counts 1, 2, 0, 1, 2 and never switches. Timeouts neither
// count nor end a run: a1, timeout, a2, timeout, a3 reaches three. A lost desktop is duplicated
// again each time, so two losses make three creations; a recreation that fails, after a loss, a
// texture failure or a mode change, goes to GDI.
INSTANTIATE_TEST_SUITE_P(
    Runs, DuplicationLoopTest,
    ::testing::Values(
        LoopCase{
            .name = "ThreeReadFailuresSwitchToGdi",
            .reads = {"r1", "r2", "r3"},
            .logs = {"WARN 读取纹理数据失败: r1", "ERROR D3D11 纹理读取连续失败 3 次，切换到 GDI"},
            .grid_color = GDI_COLOR},
        LoopCase{.name = "ASuccessBetweenReadFailuresResetsTheCount",
                 .reads = {"r1", "r2", "", "r3", "r4"},
                 .logs = {"WARN 读取纹理数据失败: r1", "WARN 读取纹理数据失败: r3"},
                 .pauses = 2},
        LoopCase{
            .name = "ThreeOtherAcquireFailuresSwitchToGdi",
            .acquisitions = {"a1", "a2", "a3"},
            .logs = {"WARN 获取屏幕帧失败: a1", "ERROR D3D11 获取屏幕帧连续失败 3 次，切换到 GDI"},
            .grid_color = GDI_COLOR},
        LoopCase{.name = "RepeatedTimeoutsNeverReachTheLimit",
                 .acquisitions = {TIMEOUT, TIMEOUT, TIMEOUT, TIMEOUT},
                 .logs = {"WARN 获取屏幕帧失败: " + TIMEOUT, "WARN 获取屏幕帧失败: " + TIMEOUT,
                          "WARN 获取屏幕帧失败: " + TIMEOUT, "WARN 获取屏幕帧失败: " + TIMEOUT}},
        LoopCase{
            .name = "TimeoutsDoNotEndARunOfFailures",
            .acquisitions = {"a1", TIMEOUT, "a2", TIMEOUT, "a3"},
            .logs = {"WARN 获取屏幕帧失败: a1", "ERROR D3D11 获取屏幕帧连续失败 3 次，切换到 GDI"},
            .grid_color = GDI_COLOR},
        LoopCase{.name = "ALostDesktopIsDuplicatedAgain",
                 .acquisitions = {LOST, LOST},
                 .logs = {"WARN 获取屏幕帧失败: " + LOST, "WARN 获取屏幕帧失败: " + LOST},
                 .creations_made = 3},
        LoopCase{.name = "ALostDesktopThatCannotBeDuplicatedSwitchesToGdi",
                 .creations = {"", "still lost"},
                 .acquisitions = {LOST},
                 .logs = {"WARN 获取屏幕帧失败: " + LOST, "ERROR D3D11 重新初始化失败，切换到 GDI"},
                 .grid_color = GDI_COLOR,
                 .creations_made = 2},
        LoopCase{.name = "ATextureFailureIsRecreatedAtTheFirstFailure",
                 .acquisitions = {BAD_ARGUMENT},
                 .logs = {"WARN 获取屏幕帧失败: " + BAD_ARGUMENT,
                          "WARN 纹理创建失败（参数错误），尝试重新初始化"},
                 .creations_made = 2},
        LoopCase{.name = "ATextureFailureAfterAModeChangeSaysSo",
                 .acquisitions = {"failed to create texture"},
                 .modes = {MODE_A, MODE_A},
                 .later_mode = MODE_B,
                 .logs = {"WARN 获取屏幕帧失败: failed to create texture",
                          "WARN 显示模式已变化，尝试重新初始化 D3D11"},
                 .creations_made = 2},
        LoopCase{.name = "ATextureFailureThatCannotBeRecreatedSwitchesToGdi",
                 .creations = {"", "refused"},
                 .acquisitions = {BAD_ARGUMENT},
                 .logs = {"WARN 获取屏幕帧失败: " + BAD_ARGUMENT,
                          "WARN 纹理创建失败（参数错误），尝试重新初始化",
                          "ERROR D3D11 重新初始化失败，切换到 GDI"},
                 .grid_color = GDI_COLOR,
                 .creations_made = 2},
        LoopCase{
            .name = "ALaterTextureFailureCountsAsAnyOther",
            .acquisitions = {"a1", BAD_ARGUMENT, "a3"},
            .logs = {"WARN 获取屏幕帧失败: a1", "WARN 纹理创建失败（参数错误），尝试重新初始化",
                     "ERROR D3D11 获取屏幕帧连续失败 3 次，切换到 GDI"},
            .grid_color = GDI_COLOR},
        LoopCase{.name = "AModeChangeRecreatesTheDuplication",
                 .modes = {MODE_A, MODE_A, MODE_A},
                 .later_mode = MODE_B,
                 .logs = {"WARN 检测到显示模式变化: 40x20@60Hz -> 80x20@60Hz，重新初始化 D3D11"},
                 .creations_made = 2,
                 .pauses = 2},
        LoopCase{.name = "AModeChangeThatCannotBeRecreatedSwitchesToGdi",
                 .creations = {"", "gone"},
                 .modes = {MODE_A, MODE_A, MODE_A},
                 .later_mode = MODE_B,
                 .logs = {"WARN 检测到显示模式变化: 40x20@60Hz -> 80x20@60Hz，重新初始化 D3D11",
                          "ERROR 显示模式变化后重新初始化 D3D11 失败: gone，切换到 GDI"},
                 .grid_color = GDI_COLOR,
                 .creations_made = 2,
                 .pauses = 2},
        LoopCase{.name = "AFailedModeReadingIsNoChange",
                 .modes = {MODE_A, std::nullopt, MODE_A, MODE_B, MODE_B},
                 .later_mode = MODE_B,
                 .logs = {},
                 .pauses = 2}),
    [](const auto& test) { return test.param.name; });

// Set-up takes the first MODE_A, the first turn reads the mode before acquiring and after reading,
// then pauses 100 ms; the second turn's first reading is MODE_B, so a duplication is created at
// once and that turn acquires with no pause in between.
TEST_F(CaptureThreadTest, AModeChangeGoesOnWithoutAPause) {
    capture.script.modes = {MODE_A, MODE_A, MODE_A};
    capture.script.mode = MODE_B;
    capture.script.stop_after_pauses = 2;
    run_thread();
    EXPECT_THAT(capture.script.trace,
                ElementsAre("dpi", "com", "open", "create", "mode",  // set-up
                            "mode", "acquire", "read", "mode", "sleep 100", "mode",
                            "create",  // the change: a new duplication, no pause
                            "mode", "acquire", "read", "mode", "sleep 100"));
}

// A failed reading and a zero-width one each leave a frame without a usable size: it is not
// sampled, but its turn still pauses, so the grid is empty at the first two pauses and has its one
// cell by the third.
TEST_F(CaptureThreadTest, AFrameWithoutAUsableSizeIsDroppedButPausedAfter) {
    capture.script.modes = {MODE_A, MODE_A, std::nullopt, MODE_A, DisplayMode{0, 20, 60}};
    capture.script.stop_after_pauses = 3;
    std::vector<std::size_t> grid_sizes;
    // The hook sees every scripted event with its running count; at each sleep it notes how many
    // cells the grid holds.
    capture.script.hook = [&](const std::string& event, int) {
        if (event == "sleep") {
            grid_sizes.push_back(colors().size());
        }
    };
    run_thread();
    EXPECT_THAT(grid_sizes, ElementsAre(0, 0, 1));
    EXPECT_EQ(colors(), std::vector<Rgb>{DUPLICATION_COLOR});
}

// A stop requested while acquisitions keep failing ends the thread rather than letting it go on
// into GDI.
TEST_F(CaptureThreadTest, AStopWhileDuplicationFailsEndsTheThreadInsteadOfGoingOnWithGdi) {
    capture.script.acquisitions = {"a1", "a2", "a3"};
    capture.script.hook = [&](const std::string& event, int count) {
        // The third acquisition is the one whose failure would reach the limit of three, so the
        // stop lands just before the switch.
        if (event == "acquire" && count == 3) {
            capture.stop();
        }
    };
    run_thread();
    EXPECT_EQ(capture.script.counts["gdi open"], 0);
    const CaptureState state = capture.state();
    EXPECT_FALSE(state.running);
    EXPECT_FALSE(state.thread_alive);
    EXPECT_EQ(state.colors, std::vector<Rgb>{}) << "no frame was sampled";
}

// Both loops leave the footprint's cells out: covering x 0..9 still leaves x 10..14 of the strip
// for duplication, while covering all of x 0..14 leaves nothing to sample and GDI reports black.
TEST_F(CaptureThreadTest, BothLoopsLeaveTheOverlaysFootprintOut) {
    // The one cell is the left strip x 0..15 of the 40 × 20 frame.
    capture.footprint->set({CellRect{0, 10, 0, 20}});
    run_thread();
    EXPECT_EQ(colors(), std::vector<Rgb>{DUPLICATION_COLOR}) << "x 10..14 are still seen";

    capture.footprint->set({CellRect{0, 15, 0, 20}});
    // The second run on the same capture is forced onto GDI by a refused creation.
    capture.script.creations = {"refused"};
    run_thread();
    EXPECT_EQ(capture.script.counts["gdi open"], 1);
    EXPECT_EQ(colors(), (std::vector<Rgb>{Rgb{0, 0, 0}}));
}

// With the stop at the first pause, the trace ends on that 100 ms sleep and nothing is logged.
TEST_F(CaptureThreadTest, AStopEndsTheDuplicationLoopAtTheNextTurn) {
    capture.script.stop_after_pauses = 1;
    run_thread();
    EXPECT_THAT(logs(), IsEmpty());
    EXPECT_EQ(capture.script.trace.back(), "sleep 100");
    const CaptureState state = capture.state();
    EXPECT_FALSE(state.running);
    EXPECT_FALSE(state.thread_alive);
}

// GDI pauses by the state's interval, here 7 ms, and releases its objects on a stop. A later start
// spawns a new thread body that tries duplication again and, with the refusal used up, stays on
// it: two creations in all, GDI opened only by the first run.
TEST_F(CaptureThreadTest, AStopDuringGdiEndsAfterThePauseAndTheNextStartTriesDuplication) {
    capture.script.creations = {"refused"};
    capture.script.stop_after_pauses = 2;
    (void)capture.system->state().with([](CaptureState& state) { state.interval_ms = 7; });
    run_thread();
    EXPECT_THAT(capture.pauses,
                ElementsAre(std::chrono::milliseconds(7), std::chrono::milliseconds(7)));
    EXPECT_EQ(capture.script.trace.back(), "sleep 7");
    EXPECT_EQ(capture.script.gdi_captures_alive, 0) << "the GDI objects are released";
    EXPECT_EQ(get_capture_status(*capture.system), CaptureStatus(false, false, std::nullopt));

    // spawned keeps the thread body handed over by start_screen_capture instead of running it, so
    // it is invoked by hand below.
    ASSERT_TRUE(start_screen_capture(capture.system, SamplingMode::Edges, {1, 1, std::nullopt}));
    ASSERT_EQ(capture.spawned.size(), 1u);
    capture.script.stop_after_pauses = 3;
    capture.spawned.front()();
    EXPECT_EQ(capture.script.counts["create"], 2);
    EXPECT_EQ(capture.script.counts["gdi open"], 1);
    EXPECT_EQ(colors(), std::vector<Rgb>{DUPLICATION_COLOR});
}

// Each GDI set-up failure, a screen with a zero side or a failed step, adds its own ERROR line and
// ends the thread before any copy.
TEST_F(CaptureThreadTest, GdiSetupFailuresEndTheThread) {
    const std::vector<std::tuple<ScreenSize, std::optional<GdiSetupStep>, std::string>> cases = {
        {{0, 20}, std::nullopt, "ERROR 无法获取屏幕尺寸，GDI 捕获失败"},
        {{40, 0}, std::nullopt, "ERROR 无法获取屏幕尺寸，GDI 捕获失败"},
        {{40, 20}, GdiSetupStep::ScreenContext, "ERROR 无法获取屏幕 DC，GDI 捕获失败"},
        {{40, 20}, GdiSetupStep::MemoryContext, "ERROR 无法创建兼容 DC，GDI 捕获失败"},
        {{40, 20}, GdiSetupStep::Bitmap, "ERROR 无法创建位图，GDI 捕获失败"},
    };
    for (const auto& [screen, failure, line] : cases) {
        logger.clear();
        ScriptedCapture failing;
        failing.script.creations = {"boom"};
        failing.script.screen = screen;
        failing.script.gdi_failure = failure;
        failing.run_thread();
        EXPECT_THAT(logger.lines(log::CAPTURE_TARGET),
                    ElementsAre("ERROR D3D11 屏幕捕获 API 初始化失败", UNKNOWN_ADVICE, line));
        EXPECT_EQ(get_capture_status(*failing.system), CaptureStatus(true, false, std::nullopt));
        EXPECT_EQ(failing.script.counts["copy"], 0);
    }
}

// The first copy fails and logs a warning; the second succeeds but reads only 19 of 20 lines and
// is dropped without a log; the third is full and sampled. Every turn pauses, so the grid sizes at
// the sleeps are 0, 0, 1.
TEST_F(CaptureThreadTest, GdiFramesThatFailAreSkippedButPausedAfter) {
    capture.script.creations = {"boom"};
    capture.script.copies = {false, true, true};
    capture.script.lines = {20 - 1};
    capture.script.stop_after_pauses = 3;
    std::vector<std::size_t> grid_sizes;
    capture.script.hook = [&](const std::string& event, int) {
        if (event == "sleep") {
            grid_sizes.push_back(colors().size());
        }
    };
    run_thread();
    EXPECT_THAT(logs(), ElementsAre("ERROR D3D11 屏幕捕获 API 初始化失败", UNKNOWN_ADVICE,
                                    "WARN BitBlt 捕获失败"));
    EXPECT_THAT(grid_sizes, ElementsAre(0, 0, 1))
        << "neither a failed copy nor a short read is sampled";
    EXPECT_EQ(colors(), std::vector<Rgb>{GDI_COLOR});
}

// In both loops a state lock broken during the first pause ends the thread right after it, with
// one sleep counted and any GDI objects released.
TEST_F(CaptureThreadTest, ABrokenLockEndsTheThreadAtOnce) {
    for (const bool through_gdi : {false, true}) {
        ScriptedCapture broken;
        if (through_gdi) {
            broken.script.creations = {"boom"};
        }
        broken.script.stop_after_pauses = 0;
        broken.script.hook = [&broken](const std::string& event, int) {
            if (event == "sleep") {
                broken.break_lock();
            }
        };
        broken.run_thread();
        EXPECT_EQ(broken.script.trace.back(), "sleep 100") << "through GDI: " << through_gdi;
        EXPECT_EQ(broken.script.counts["sleep"], 1);
        EXPECT_EQ(broken.script.gdi_captures_alive, 0);
    }
}

// An exception thrown from a layer is caught in the thread and logged with its message, and the
// status is left at (true, false, none), as with a missing adapter.
TEST_F(CaptureThreadTest, AnUnexpectedFailureInsideTheThreadClearsItsFlag) {
    capture.script.hook = [](const std::string& event, int) {
        if (event == "acquire") {
            throw std::runtime_error("layer exploded");
        }
    };
    run_thread();
    EXPECT_THAT(logs(), ElementsAre("ERROR 屏幕捕获线程异常结束: layer exploded"));
    EXPECT_EQ(get_capture_status(*capture.system), CaptureStatus(true, false, std::nullopt));
}

}  // namespace
}  // namespace veltra::capture
