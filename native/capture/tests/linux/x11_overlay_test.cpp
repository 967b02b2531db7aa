// The sampling-bounds overlay on a real X server: it appears over the whole
// screen, shows only the green frame, lets the pointer through, and goes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_commands.hpp"
#include "commands/task_runner.hpp"
#include "testing/call_command.hpp"

// Xlib's macros (Bool, None, …) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include "capture/tests/linux/private_x_server.hpp"

namespace veltra::capture {
namespace {

using nlohmann::json;
using testing::Painter;
using testing::PrivateXServer;

// The frame's colour as read back from the screen by painter.pixel.
constexpr Rgb GREEN{0, 255, 0};
// Painted over the whole screen by the constructor; any pixel the frame doesn't cover must read
// back as this.
constexpr Rgb BACKGROUND{40, 60, 80};

// Each test gets its own 1920 × 1080 private X server, a painter connection to it, an overlay and
// a command dispatcher. Members are built in declaration order and destroyed in reverse.
class X11OverlayTest : public ::testing::Test {
  protected:
    // The body runs after every member is built. The background window's id is kept because
    // ThePointerReachesTheWindowsBelow expects the pointer to land on it.
    X11OverlayTest() {
        register_capture_commands(dispatcher, CAPTURE_STATE(), overlay);
        background = painter.rectangle(0, 0, 1920, 1080, BACKGROUND);
    }

    // The answer's JSON, or "error <text>".
    std::string call(const std::string& name, json args = json::object()) {
        // A failed command shows up as its error text with "error " prepended, for example "error
        // Failed to create overlay window".
        const auto answer =
            commands::testing::call_sync_command(dispatcher, name, std::move(args), nullptr);
        return answer ? *answer : "error " + answer.error();
    }

    // The windows named as the overlay among the root's children.
    std::vector<Window> overlays() {
        // XQueryTree lists only the root's direct children, so an overlay that is reparented or
        // nested would not be found. The title must match exactly.
        Window root_return = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        XQueryTree(painter.display(), painter.root(), &root_return, &parent, &children, &count);
        std::vector<Window> found;
        for (unsigned i = 0; i < count; ++i) {
            char* name = nullptr;
            // The name is freed only when XFetchName succeeded and gave one back.
            if (XFetchName(painter.display(), children[i], &name) != 0 && name != nullptr) {
                if (std::string(name) == "Sampling Bounds Overlay") {
                    found.push_back(children[i]);
                }
                XFree(name);
            }
        }
        XFree(children);
        return found;
    }

    // These are the rectangles of the window's shape of the given kind. For ShapeInput, an empty
    // list means no part of the window takes pointer input.
    std::vector<XRectangle> shape(Window window, int kind) {
        int count = 0;
        int ordering = 0;
        XRectangle* rects = XShapeGetRectangles(painter.display(), window, kind, &count, &ordering);
        std::vector<XRectangle> result(rects, rects + count);
        XFree(rects);
        return result;
    }

    // Declared first, so it is built before the members below and destroyed after all of them.
    PrivateXServer server{1920, 1080};
    Painter painter;
    Window background = 0;
    // Its connection must close before the server goes.
    SamplingOverlay overlay{system_overlay_port()};
    commands::TaskRunner runner{1, 1};
    // It holds a reference to runner, so it must be declared after it.
    commands::CommandDispatcher dispatcher{runner};
};

// Override-redirect keeps a window manager from moving or decorating the window. The geometry
// check makes the overlay cover the whole screen at the origin.
TEST_F(X11OverlayTest, ShowsOnlyTheFrameAndGoesWhenHidden) {
    EXPECT_EQ(call("toggle_sampling_bounds_display", {{"show", false}}), "null")
        << "hiding nothing is no error";
    ASSERT_EQ(call("toggle_sampling_bounds_display", {{"show", true}}), "null");
    ASSERT_EQ(overlays().size(), 1u);
    const Window shown = overlays().front();

    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(painter.display(), shown, &attributes), 0);
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_TRUE(attributes.override_redirect);
    EXPECT_EQ(std::vector<int>({attributes.x, attributes.y, attributes.width, attributes.height}),
              std::vector<int>({0, 0, 1920, 1080}));
    EXPECT_TRUE(shape(shown, ShapeInput).empty()) << "the pointer passes through everywhere";

    // The frame's corners (15, 205), (1905, 205), (1905, 875), (15, 875), 3 px wide.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{15, 205},
                                                               {1905, 205},
                                                               {1905, 875},
                                                               {15, 875},
                                                               {14, 204},
                                                               {16, 206},
                                                               {900, 205},
                                                               {1906, 500},
                                                               {960, 876}}) {
        // Each point lies within a pixel of one of the four lines x 15, x 1905, y 205 and y 875 (x
        // = 1920 − 15, y = 1080 − 205), inside the 3 px band, for example x 14..16 around 15.
        // Points (900, 205), (1906, 500) and (960, 876) check the sides between the corners.
        EXPECT_EQ(painter.pixel(x, y), GREEN) << x << "," << y;
    }
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{
             {100, 100}, {17, 207}, {13, 500}, {960, 540}, {1908, 878}, {960, 878}}) {
        // (17, 207) and (13, 500) lie just outside the band, and (960, 540) is mid-screen; the
        // overlay must leave each of them showing the background.
        EXPECT_EQ(painter.pixel(x, y), BACKGROUND) << x << "," << y;
    }

    EXPECT_EQ(call("toggle_sampling_bounds_display", {{"show", true}}), "null");
    EXPECT_EQ(overlays(), std::vector<Window>{shown}) << "a second show reuses the window";
    // Updating while shown repaints and leaves the frame in place.
    EXPECT_EQ(call("update_sampling_bounds_display"), "null");
    EXPECT_EQ(painter.pixel(15, 205), GREEN);

    // Hiding removes the window from the root's children and uncovers the background. An update
    // while hidden still succeeds.
    EXPECT_EQ(call("toggle_sampling_bounds_display", {{"show", false}}), "null");
    EXPECT_TRUE(overlays().empty());
    EXPECT_EQ(painter.pixel(15, 205), BACKGROUND);
    EXPECT_EQ(call("update_sampling_bounds_display"), "null");
}

// The pointer is tried on a frame pixel and on an empty spot. In both places the root's child
// under the pointer must be the background window, because the overlay's input shape is empty.
TEST_F(X11OverlayTest, ThePointerReachesTheWindowsBelow) {
    ASSERT_EQ(call("toggle_sampling_bounds_display", {{"show", true}}), "null");
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{15, 205}, {500, 500}}) {
        // With src None the pointer moves to absolute root coordinates. The XSync makes the server
        // apply the warp before the query.
        XWarpPointer(painter.display(), None, painter.root(), 0, 0, 0, 0, x, y);
        XSync(painter.display(), False);
        Window root_return = 0;
        Window child = 0;
        int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
        unsigned mask = 0;
        XQueryPointer(painter.display(), painter.root(), &root_return, &child, &root_x, &root_y,
                      &win_x, &win_y, &mask);
        EXPECT_EQ(child, background) << x << "," << y;
    }
}

// The painter's connection destroys the overlay's window, so the overlay still holds a window id
// that no longer exists. The next show must notice this and make a new window.
TEST_F(X11OverlayTest, AWindowDestroyedElsewhereIsMadeAnew) {
    ASSERT_EQ(call("toggle_sampling_bounds_display", {{"show", true}}), "null");
    const Window first = overlays().at(0);
    XDestroyWindow(painter.display(), first);
    XSync(painter.display(), False);
    EXPECT_EQ(call("update_sampling_bounds_display"), "null")
        << "repainting a stale window is harmless";

    ASSERT_EQ(call("toggle_sampling_bounds_display", {{"show", true}}), "null");
    const std::vector<Window> now = overlays();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now.front(), first);
    EXPECT_EQ(painter.pixel(15, 205), GREEN);

    // Destroyed again, so hiding must tolerate a window that is already gone.
    XDestroyWindow(painter.display(), now.front());
    XSync(painter.display(), False);
    EXPECT_EQ(call("toggle_sampling_bounds_display", {{"show", false}}), "null");
}

TEST_F(X11OverlayTest, KillingTheOverlaysClientDropsTheOverlayAndNothingElse) {
    ASSERT_EQ(call("toggle_sampling_bounds_display", {{"show", true}}), "null");
    const Window killed = overlays().at(0);
    // As xkill does: the server drops the client that made the window.
    XKillClient(painter.display(), killed);
    XSync(painter.display(), False);
    // Killing that client destroys its windows, so the root lists no overlay once the sync
    // returns.
    EXPECT_TRUE(overlays().empty());

    EXPECT_EQ(call("update_sampling_bounds_display"), "null");
    // This is the same status string the other tests wait for once capture has stopped.
    EXPECT_EQ(call("get_capture_status"), "[false,false,null]") << "the process still answers";
    ASSERT_EQ(call("toggle_sampling_bounds_display", {{"show", true}}), "null");
    ASSERT_EQ(overlays().size(), 1u) << "a new show connects anew";
    EXPECT_EQ(painter.pixel(15, 205), GREEN);
    EXPECT_EQ(call("toggle_sampling_bounds_display", {{"show", false}}), "null");
    EXPECT_TRUE(overlays().empty());
}

// Both capture modes must sample the screen as if the frame weren't there. Cell 4·16 = 64 is row
// 4, column 0, whose edge-mode strip spans x 0..15 and y 480..600; its pixel at x 14 is green, so
// only an exclusion of the frame keeps the lit colour.
TEST_F(X11OverlayTest, TheOverlayColoursNoCapture) {
    // A dark screen with one lit strip cell, the left one of row 4 (its
    // right edge, x 14, lies under the frame), and the overlay over it all.
    painter.rectangle(0, 0, 1920, 1080, {0, 0, 0});
    const Rgb lit{200, 100, 50};
    painter.rectangle(0, 480, 15, 120, lit);
    ASSERT_EQ(call("toggle_sampling_bounds_display", {{"show", true}}), "null");
    ASSERT_EQ(painter.pixel(14, 500), GREEN);

    for (const char* start : {"start_screen_capture_preview", "start_screen_capture_full"}) {
        ASSERT_EQ(call(start, {{"rows", 9}, {"cols", 16}}), "null");
        json grid;
        const auto sampled = [&] {
            grid = json::parse(call("get_screen_colors_snapshot"))[2];
            const bool preview = std::string(start) == "start_screen_capture_preview";
            // 144 cells is the 9 × 16 grid. In preview the loop also waits until cell 64 shows the
            // lit colour.
            return grid.size() == 144 && (!preview || grid[4 * 16] == json::array({200, 100, 50}));
        };
        // Polls for up to 500 turns of 10 ms, about 5 s.
        for (int turn = 0; turn < 500 && !sampled(); ++turn) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(sampled()) << start << ": " << grid.dump();
        // Wait for one more frame in full mode, where no cell is lit.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // In full mode every cell is black: the lit rectangle lies in the margin left of x 15,
        // which full mode doesn't sample.
        grid = json::parse(call("get_screen_colors_snapshot"))[2];
        for (std::size_t cell = 0; cell < grid.size(); ++cell) {
            const json expected =
                std::string(start) == "start_screen_capture_preview" && cell == 4 * 16
                    ? json::array({200, 100, 50})
                    : json::array({0, 0, 0});
            EXPECT_EQ(grid[cell], expected) << start << " cell " << cell;
        }
    }
    // The same command also ends the full-mode capture started last. The loop then waits up to
    // about 20 s for the stopped status.
    ASSERT_EQ(call("stop_screen_capture_preview"), "null");
    for (int turn = 0; turn < 2000 && call("get_capture_status") != "[false,false,null]"; ++turn) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// No server is expected to answer on ":65000", so the first show fails. The second show then
// succeeds, so a failed show is not remembered.
TEST_F(X11OverlayTest, AShowWithoutADisplayFailsAndALaterShowTriesAgain) {
    setenv("DISPLAY", ":65000", 1);
    EXPECT_EQ(call("toggle_sampling_bounds_display", {{"show", true}}),
              "error Failed to create overlay window");
    setenv("DISPLAY", server.display_name().c_str(), 1);
    EXPECT_EQ(call("toggle_sampling_bounds_display", {{"show", true}}), "null");
    EXPECT_EQ(overlays().size(), 1u);
}

TEST_F(X11OverlayTest, TheOverlayOutlivesACaptureStop) {
    ASSERT_EQ(call("start_screen_capture_full", {{"rows", 2}, {"cols", 2}}), "null");
    ASSERT_EQ(call("toggle_sampling_bounds_display", {{"show", true}}), "null");
    ASSERT_EQ(call("stop_screen_capture_preview"), "null");
    EXPECT_EQ(overlays().size(), 1u);
    // The bottom-right corner of the frame is still drawn after capture has stopped.
    EXPECT_EQ(painter.pixel(1905, 875), GREEN);
    // The thread's connection must close before the server goes.
    for (int turn = 0; turn < 2000 && call("get_capture_status") != "[false,false,null]"; ++turn) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(call("get_capture_status"), "[false,false,null]");
}

}  // namespace
}  // namespace veltra::capture
