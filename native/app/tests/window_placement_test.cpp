#include "app/core/window_placement.hpp"

#include <gtest/gtest.h>

namespace veltra::app {
namespace {

// The main window's client area and a frame of a 1 px border with a 20 px
// title bar: 1452 × 872 with the frame.
constexpr int kClientWidth = 1450;
constexpr int kClientHeight = 850;
constexpr FrameMargins kFrame{1, 21, 1, 1};
constexpr FrameMargins kNoFrame{};

TEST(WindowPlacementTest, CentresWhereTheFrameFitsAndStartsAtTheAreaWhereItDoesNot) {
    const struct {
        const char* what;
        ScreenArea available;
        FrameMargins margins;
        FramePosition expected;
    } cases[] = {
        // (1920 - 1450) / 2, (1080 - 850) / 2
        {"full HD, frame not known yet", {0, 0, 1920, 1080}, kNoFrame, {235, 115}},
        // (1920 - 1452) / 2, (1080 - 872) / 2
        {"full HD", {0, 0, 1920, 1080}, kFrame, {234, 104}},
        {"1366 x 768: fits on neither axis", {0, 0, 1366, 768}, kFrame, {0, 0}},
        {"1366 x 768 below a 30 px panel", {0, 30, 1366, 738}, kFrame, {0, 30}},
        {"1366 x 768 right of the primary screen", {1920, 0, 1366, 768}, kFrame, {1920, 0}},
        {"1366 x 768 left of the primary screen", {-1366, 0, 1366, 768}, kFrame, {-1366, 0}},
        // x: (2560 - 1452) / 2; y: 872 > 800
        {"wide but short", {0, 0, 2560, 800}, kFrame, {554, 0}},
        // x: 1452 > 1280; y: (1024 - 872) / 2
        {"narrow but tall", {0, 0, 1280, 1024}, kFrame, {0, 76}},
        // 850 fits in 860, the 872 of the frame does not
        {"the client fits, the frame does not", {0, 0, 1920, 860}, kFrame, {234, 0}},
        {"no frame: the same height fits", {0, 0, 1920, 850}, kNoFrame, {235, 0}},
        {"exactly the frame's size", {10, 20, 1452, 872}, kFrame, {10, 20}},
        // one spare pixel on each axis: the frame keeps to the start
        {"one pixel to spare", {10, 20, 1453, 873}, kFrame, {10, 20}},
        // (1600 - 1452) / 2 + 100, (900 - 872) / 2 + 40
        {"an area that does not start at the origin", {100, 40, 1600, 900}, kFrame, {174, 54}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(place_frame(c.available, kClientWidth, kClientHeight, c.margins), c.expected)
            << c.what;
    }
}

}  // namespace
}  // namespace veltra::app
