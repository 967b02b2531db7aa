// The layered overlay window as Windows (here Wine) keeps it: one window of
// the screen's size, layered, topmost and click-through with black as its
// colour key; it goes when hidden and is made anew after a close elsewhere.

#include <gtest/gtest.h>

#include "capture/overlay.hpp"
#include "capture/tests/windows/test_window.hpp"

#include <windows.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace veltra::capture {
namespace {

HWND window_of(const SamplingOverlay& overlay) {
    return reinterpret_cast<HWND>(overlay.handle());
}

// The live overlay windows of this process (tests running beside it share the
// desktop), found by their class and title.
int overlay_count() {
    std::set<HWND> found;
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            wchar_t class_name[64] = {};
            wchar_t title[64] = {};
            GetClassNameW(window, class_name, 64);
            GetWindowTextW(window, title, 64);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == GetCurrentProcessId() &&
                std::wstring(class_name) == L"SamplingBoundsOverlay" &&
                std::wstring(title) == L"Sampling Bounds Overlay") {
                reinterpret_cast<std::set<HWND>*>(context)->insert(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return static_cast<int>(found.size());
}

class LayeredOverlayTest : public ::testing::Test {
  protected:
    void SetUp() override { VELTRA_SKIP_WITHOUT_SCREEN(); }

    CaptureStateLock state;
    std::shared_ptr<OverlayFootprint> footprint = std::make_shared<OverlayFootprint>();
    SamplingOverlay overlay{system_overlay_port(footprint)};
};

TEST_F(LayeredOverlayTest, TheWindowStaysOutOfCapturesOrItsFrameIsLeftOut) {
    ASSERT_TRUE(overlay.toggle(state, true));
    DWORD affinity = 0;
    const bool excluded = GetWindowDisplayAffinity(window_of(overlay), &affinity) != 0 &&
                          affinity == WDA_EXCLUDEFROMCAPTURE;
    const std::vector<CellRect> rects = footprint->rects();
    if (excluded) {
        EXPECT_TRUE(rects.empty()) << "captures never see the window";
    } else {
        // Without the affinity the capture leaves out the frame's pixels.
        const int width = GetSystemMetrics(SM_CXSCREEN);
        const int height = GetSystemMetrics(SM_CYSCREEN);
        ASSERT_EQ(rects.size(), 4u);
        EXPECT_EQ(rects[0], (CellRect{14, static_cast<std::uint32_t>(width - 13), 204, 207}));
        EXPECT_EQ(rects[2], (CellRect{14, 17, 204, static_cast<std::uint32_t>(height - 203)}));
    }
    ASSERT_TRUE(overlay.toggle(state, false));
    EXPECT_TRUE(footprint->rects().empty());
}

TEST_F(LayeredOverlayTest, ShowsOneLayeredClickThroughWindowAndHidesIt) {
    EXPECT_TRUE(overlay.toggle(state, false)) << "hiding nothing is no error";
    ASSERT_TRUE(overlay.toggle(state, true));
    HWND window = window_of(overlay);
    ASSERT_TRUE(IsWindow(window));
    EXPECT_TRUE(IsWindowVisible(window));

    const LONG_PTR extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
    EXPECT_EQ(extended & (WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST),
              WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST);
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_POPUP, WS_POPUP);
    COLORREF key = 1;
    BYTE alpha = 1;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(window, &key, &alpha, &flags));
    EXPECT_EQ(key, RGB(0, 0, 0));
    EXPECT_EQ(flags, static_cast<DWORD>(LWA_COLORKEY));

    RECT bounds{};
    GetWindowRect(window, &bounds);
    EXPECT_EQ(bounds.left, 0);
    EXPECT_EQ(bounds.top, 0);
    EXPECT_EQ(bounds.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(bounds.bottom, GetSystemMetrics(SM_CYSCREEN));

    ASSERT_TRUE(overlay.toggle(state, true));
    EXPECT_EQ(window_of(overlay), window) << "a second show reuses the window";
    EXPECT_EQ(overlay_count(), 1);
    overlay.update();
    EXPECT_TRUE(IsWindow(window));

    ASSERT_TRUE(overlay.toggle(state, false));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(overlay.handle(), 0u);
    EXPECT_EQ(overlay_count(), 0);
    overlay.update();  // nothing to repaint
}

TEST_F(LayeredOverlayTest, AWindowClosedElsewhereIsMadeAnew) {
    ASSERT_TRUE(overlay.toggle(state, true));
    HWND first = window_of(overlay);
    // Closed by its own thread, as any close from outside would be.
    SendMessageW(first, WM_CLOSE, 0, 0);
    ASSERT_FALSE(IsWindow(first));
    overlay.update();  // a stale window: harmless

    ASSERT_TRUE(overlay.toggle(state, true));
    EXPECT_NE(window_of(overlay), nullptr);
    EXPECT_TRUE(IsWindow(window_of(overlay)));
    EXPECT_EQ(overlay_count(), 1);
    ASSERT_TRUE(overlay.toggle(state, false));
}

}  // namespace
}  // namespace veltra::capture
