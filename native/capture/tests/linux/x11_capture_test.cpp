// Capture of a real X server: both layers read the coloured rectangles a test
// client puts on the screen, and the commands sample them through the thread.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_commands.hpp"
#include "capture/linux/x11_screen_layers.hpp"
#include "capture/sampler.hpp"
#include "capture/tests/linux/private_x_server.hpp"
#include "commands/task_runner.hpp"
#include "testing/call_command.hpp"
#include "testing/recording_logger.hpp"

namespace veltra::capture {
namespace {

using nlohmann::json;
using platform::testing::fresh_recording_logger;
using platform::testing::RecordingLogger;
using testing::Painter;
using testing::PrivateXServer;

// Black is painted over the whole screen; the other colours belong to the rectangles and differ,
// so each cell's expected colour tells them apart.
constexpr Rgb BLACK{0, 0, 0};
constexpr Rgb TOP_GREEN{0, 200, 0};
constexpr Rgb LEFT_RED{250, 0, 0};
constexpr Rgb CORNER_BLUE{0, 0, 250};
constexpr Rgb INNER_GREY{10, 20, 30};

// A raw frame, four bytes per pixel in tightly packed rows, and the screen size that gives it
// shape.
struct Grab {
    std::vector<std::uint8_t> bytes;
    ScreenSize size;
    FrameView view() const { return {bytes, size.width, size.height}; }
};

class X11CaptureTest : public ::testing::Test {
  protected:
    // The full-screen black window goes first, so each rectangle, raised as it is mapped, sits
    // above it. On 1920 × 1080 a 9 × 16 grid has 120 px cells: red at y 480..599 is edge row 4,
    // blue at x 1905, y 960 is row 8, column 15.
    X11CaptureTest() {
        logger.clear();
        painter.rectangle(0, 0, 1920, 1080, BLACK);
        painter.rectangle(600, 0, 120, 205, TOP_GREEN);      // edge cell (0, 5)
        painter.rectangle(0, 480, 15, 120, LEFT_RED);        // edge cell (4, 0)
        painter.rectangle(1905, 960, 15, 120, CORNER_BLUE);  // edge cell (8, 15)
        painter.rectangle(15, 205, 118, 74, INNER_GREY);     // full cell (0, 0)
    }

    // Walks the XShm layer through output, mode, session, acquire and read, reporting each failed
    // step without cutting the grab short.
    static Grab grab_xshm() {
        auto output = x11::make_xshm_layer()->open_output();
        EXPECT_TRUE(output);
        auto mode = (*output)->display_mode();
        EXPECT_TRUE(mode);
        auto session = (*output)->create_duplication();
        EXPECT_TRUE(session) << session.error();
        Grab grab{{}, {mode->width, mode->height}};
        EXPECT_TRUE((*session)->acquire_frame());
        EXPECT_TRUE((*session)->read_frame(grab.bytes));
        return grab;
    }

    // The XGetImage layer reads into a buffer sized beforehand at width × height × 4 bytes and
    // must report every one of the screen's lines.
    static Grab grab_xgetimage() {
        const ScreenSize size = x11::make_screen_metrics()->primary_screen_size();
        auto capture = x11::make_xgetimage_layer()->open(size);
        EXPECT_TRUE(capture);
        Grab grab{std::vector<std::uint8_t>(std::size_t{size.width} * size.height * 4), size};
        EXPECT_TRUE((*capture)->copy_screen());
        EXPECT_EQ((*capture)->read_lines(grab.bytes), static_cast<int>(size.height));
        return grab;
    }

    RecordingLogger& logger = fresh_recording_logger();
    // Declared before painter, so DISPLAY already names the private server when the painter
    // connects, and the painter disconnects before the server's destructor restores DISPLAY.
    PrivateXServer server{1920, 1080};
    Painter painter;
};

// Edge sampling: every cell black except the three strips' cells, indexed row × 16 + column.
std::vector<Rgb> expected_edges() {
    std::vector<Rgb> grid(9 * 16, BLACK);
    grid[0 * 16 + 5] = TOP_GREEN;
    grid[4 * 16 + 0] = LEFT_RED;
    grid[8 * 16 + 15] = CORNER_BLUE;
    return grid;
}

// Full sampling: only the first cell of the sampling bounds, which start at (15, 205), is covered,
// by the grey rectangle.
std::vector<Rgb> expected_inner() {
    std::vector<Rgb> grid(9 * 16, BLACK);
    grid[0] = INNER_GREY;
    return grid;
}

TEST_F(X11CaptureTest, TheScreenSizeIsTheServers) {
    const ScreenSize size = x11::make_screen_metrics()->primary_screen_size();
    EXPECT_EQ(size.width, 1920u);
    EXPECT_EQ(size.height, 1080u);
}

TEST_F(X11CaptureTest, BothLayersSeeTheRectangles) {
    const std::vector<std::pair<std::string, std::function<Grab()>>> layers = {
        {"XShm", grab_xshm}, {"XGetImage", grab_xgetimage}};
    for (const auto& [name, grab_screen] : layers) {
        const Grab grab = grab_screen();
        ASSERT_EQ(grab.bytes.size(), 1920u * 1080u * 4u) << name;
        // B, G, R, then the unused byte, which Xvfb leaves 0.
        const std::size_t left_red = (std::size_t{500} * 1920 + 3) * 4;
        // Pixel (3, 500) lies in the red strip; at 1920 pixels per row its bytes start at (500 ×
        // 1920 + 3) × 4.
        EXPECT_THAT(std::vector<std::uint8_t>(grab.bytes.begin() + left_red,
                                              grab.bytes.begin() + left_red + 4),
                    ::testing::ElementsAre(0, 0, 250, 0))
            << name;
        // The third field picks edge cells when true and the full grid when false.
        EXPECT_EQ(compute_screen_colors(grab.view(), {9, 16, true}), expected_edges()) << name;
        EXPECT_EQ(compute_screen_colors(grab.view(), {9, 16, false}), expected_inner()) << name;
    }
}

class CommandClient {
  public:
    CommandClient() { register_capture_commands(dispatcher_); }

    // The answer's JSON, or "error <text>".
    std::string call(const std::string& name, json args = json::object()) {
        const auto answer =
            commands::testing::call_sync_command(dispatcher_, name, std::move(args), nullptr);
        return answer ? *answer : "error " + answer.error();
    }

    // Asks again until `done` holds; the limit only keeps a broken run from hanging.
    bool wait_for(const std::string& name, const std::function<bool(const std::string&)>& done) {
        // Polls every 10 ms and gives false once the deadline passes, which the caller's
        // EXPECT_TRUE turns into a failure.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done(call(name))) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

  private:
    // runner_ comes before dispatcher_, which is built from it, so it is constructed first and
    // destroyed last.
    commands::TaskRunner runner_{1, 1};
    commands::CommandDispatcher dispatcher_{runner_};
};

json grid_json(const std::vector<Rgb>& grid) {
    json cells = json::array();
    for (const Rgb& cell : grid) {
        cells.push_back({cell[0], cell[1], cell[2]});
    }
    // The snapshot's shape: rows, columns, then one [r, g, b] array per cell.
    return json::array({9, 16, cells});
}

TEST_F(X11CaptureTest, TheCommandsSampleTheScreenThroughTheThread) {
    CommandClient client;
    // A successful command answers with JSON null.
    ASSERT_EQ(client.call("start_screen_capture_preview",
                          {{"rows", 9}, {"cols", 16}, {"frequency", 120}}),
              "null");
    const json edges = grid_json(expected_edges());
    EXPECT_TRUE(client.wait_for("get_screen_colors_snapshot", [&](const std::string& answer) {
        return json::parse(answer) == edges;
    }));
    // Both flags are set while the thread runs.
    EXPECT_EQ(client.call("get_capture_status"), "[true,true,null]");
    // The values fit strips 15 px wide and 205 px high: 1890 = 1920 − 2 × 15, 670 = 1080 − 2 ×
    // 205.
    EXPECT_EQ(client.call("get_sampling_bounds"), "[15,205,1890,670,15,205]");

    // Starting again in full mode while the preview runs changes the sampling; the snapshot
    // follows once a new frame is sampled.
    ASSERT_EQ(client.call("start_screen_capture_full", {{"rows", 9}, {"cols", 16}}), "null");
    const json inner = grid_json(expected_inner());
    EXPECT_TRUE(client.wait_for("get_screen_colors_snapshot", [&](const std::string& answer) {
        return json::parse(answer) == inner;
    }));

    ASSERT_EQ(client.call("stop_screen_capture_preview"), "null");
    // A stop is not immediate, so the status is polled until the thread has ended.
    EXPECT_TRUE(client.wait_for("get_capture_status", [](const std::string& answer) {
        return answer == "[false,false,null]";
    }));
    // The last grid outlives the stop.
    EXPECT_EQ(client.call("get_screen_colors_snapshot"), inner.dump());
    // Nothing was logged under the capture target through the whole run.
    EXPECT_THAT(logger.lines(log::CAPTURE_TARGET), ::testing::IsEmpty());
}

TEST(X11CaptureWithoutDisplayTest, TheThreadEndsAndTheCaptureIsDead) {
    RecordingLogger& logger = fresh_recording_logger();
    // No server answers on this display number, so opening the output fails and the thread logs
    // the same two lines a missing adapter produces.
    setenv("DISPLAY", ":65000", 1);  // no server there
    CommandClient client;
    ASSERT_EQ(client.call("start_screen_capture_preview", {{"rows", 2}, {"cols", 2}}), "null");
    EXPECT_TRUE(client.wait_for("get_capture_status", [](const std::string& answer) {
        return answer == "[true,false,null]";
    }));
    EXPECT_THAT(logger.lines(log::CAPTURE_TARGET),
                ::testing::ElementsAre(
                    "ERROR 无法获取显示适配器（索引0）",
                    "ERROR 可能原因：1) 没有可用的显示适配器 2) 显卡驱动未正确安装 3) 系统不支持 "
                    "DirectX"));
    // With no frame ever read, the bounds command answers with an error.
    EXPECT_EQ(client.call("get_sampling_bounds"), "error Screen dimensions not available");
}

}  // namespace
}  // namespace veltra::capture
