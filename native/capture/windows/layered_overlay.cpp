// The overlay on Windows: a layered, topmost, click-through popup over the
// primary screen. Black is its colour key, so only the green frame is seen.
// Its display affinity keeps it out of screen captures (desktop duplication
// and GDI copies alike), so that it never colours the light it outlines;
// where Windows lacks that affinity (before Windows 10 2004), its frame goes
// to the footprint, whose pixels the capture leaves out.

#include <windows.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

#include "capture/overlay_port.hpp"
#include "capture/sampler.hpp"
#include "capture/windows/window_thread.hpp"

namespace veltra::capture::win32 {
namespace {

constexpr wchar_t CLASS_NAME[] = L"SamplingBoundsOverlay";
constexpr wchar_t WINDOW_TITLE[] = L"Sampling Bounds Overlay";
// Declared by newer SDK headers only.
#ifndef WDA_EXCLUDEFROMCAPTURE
constexpr DWORD WDA_EXCLUDEFROMCAPTURE = 0x00000011;
#endif

// Fills the whole client area with black, which the colour key makes invisible, then draws a
// closed green rectangle inset by the sample margins. With margins of 40 and 30 on 1920 by 1080,
// the corners would be (40,30), (1880,30), (1880,1050) and (40,1050).
void paint_frame(HWND window) {
    PAINTSTRUCT paint;
    HDC context = BeginPaint(window, &paint);
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);

    // Each brush and pen is created for one paint, then deselected and deleted before EndPaint, so
    // repeated paints hold no GDI objects.
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    HGDIOBJ old_brush = SelectObject(context, black);
    Rectangle(context, 0, 0, width, height);
    SelectObject(context, old_brush);
    DeleteObject(black);

    HPEN green = CreatePen(PS_SOLID, static_cast<int>(FRAME_PEN_WIDTH), RGB(0, 255, 0));
    HGDIOBJ old_pen = SelectObject(context, green);
    const int left = static_cast<int>(SAMPLE_MARGIN_X);
    const int top = static_cast<int>(SAMPLE_MARGIN_Y);
    const POINT corners[] = {{left, top},
                             {width - left, top},
                             {width - left, height - top},
                             {left, height - top},
                             {left, top}};
    // Five points, the last repeating the first, close the outline.
    Polyline(context, corners, 5);
    SelectObject(context, old_pen);
    DeleteObject(green);
    EndPaint(window, &paint);
}

// Takes no lock: everything it draws comes from the screen size and the margins.
LRESULT CALLBACK overlay_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT:
            paint_frame(window);
            return 0;
        // Returning without PostQuitMessage leaves the window thread's GetMessage loop running
        // after the overlay is destroyed.
        case WM_DESTROY:
            return 0;  // the overlay's end is not the program's
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

// Must run on the window thread, since a window belongs to the thread that creates it. The class
// is registered only when GetClassInfoExW cannot find it, so a second create after a destroy does
// not fail on re-registration.
std::expected<HWND, std::string> create_overlay_window() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (instance == nullptr) {
        return std::unexpected(std::string("Failed to get module handle"));
    }
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (!GetClassInfoExW(instance, CLASS_NAME, &existing)) {
        WNDCLASSEXW overlay_class{};
        overlay_class.cbSize = sizeof overlay_class;
        overlay_class.style = CS_HREDRAW | CS_VREDRAW;
        overlay_class.lpfnWndProc = overlay_wnd_proc;
        overlay_class.hInstance = instance;
        overlay_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
        overlay_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        overlay_class.lpszClassName = CLASS_NAME;
        if (RegisterClassExW(&overlay_class) == 0) {
            return std::unexpected(std::string("Failed to register window class"));
        }
    }
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    // WS_EX_LAYERED with WS_EX_TRANSPARENT lets mouse input pass through. The window covers the
    // primary screen at its size when created.
    HWND window =
        CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST, CLASS_NAME, WINDOW_TITLE,
                        WS_POPUP, 0, 0, width, height, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        return std::unexpected(std::string("Failed to create overlay window"));
    }
    // With LWA_COLORKEY, pure black pixels become fully transparent, and the alpha argument of 0
    // is not used.
    SetLayeredWindowAttributes(window, RGB(0, 0, 0), 0, LWA_COLORKEY);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    return window;
}

HWND as_window(OverlayHandle handle) {
    return reinterpret_cast<HWND>(handle);
}

// Negative metrics are clamped to 0 before the unsigned cast, so they cannot wrap to huge sizes.
ScreenSize primary_screen_size() {
    return {static_cast<std::uint32_t>(std::max(GetSystemMetrics(SM_CXSCREEN), 0)),
            static_cast<std::uint32_t>(std::max(GetSystemMetrics(SM_CYSCREEN), 0))};
}

class LayeredOverlay final : public OverlayPort {
  public:
    explicit LayeredOverlay(std::shared_ptr<OverlayFootprint> footprint)
        : footprint_(std::move(footprint)) {}

    // IsWindow is cheap and needs no window thread. A dead handle also clears the footprint, so
    // capture stops leaving out frame pixels that are no longer drawn.
    bool exists(OverlayHandle handle) override {
        const bool alive = IsWindow(as_window(handle)) != FALSE;
        if (!alive) {
            footprint_->clear();  // closed by other means
        }
        return alive;
    }

    // The footprint is cleared after DestroyWindow has run, whether or not that call succeeded.
    void destroy(OverlayHandle handle) override {
        on_window_thread([handle] { DestroyWindow(as_window(handle)); });
        footprint_->clear();
    }

    void show(OverlayHandle handle) override {
        on_window_thread([handle] {
            ShowWindow(as_window(handle), SW_SHOW);
            UpdateWindow(as_window(handle));
        });
    }

    // InvalidateRect with erase, followed by UpdateWindow, makes the frame repaint before the task
    // returns. The footprint is only kept in step when the display affinity did not take.
    void repaint(OverlayHandle handle) override {
        on_window_thread([handle] {
            InvalidateRect(as_window(handle), nullptr, TRUE);
            UpdateWindow(as_window(handle));
        });
        if (!excluded_from_capture_) {
            note_footprint();  // the frame follows the screen's current size
        }
    }

    std::expected<OverlayHandle, std::string> create() override {
        // Starts as an error with empty text, so if the task never runs, create fails with that
        // empty text.
        std::expected<HWND, std::string> created = std::unexpected(std::string());
        on_window_thread([&created] { created = create_overlay_window(); });
        if (!created) {
            return std::unexpected(std::move(created.error()));
        }
        // A nonzero result means the window is hidden from captures, and no footprint is needed.
        // Otherwise the frame's sides are recorded so that capture leaves those pixels out.
        excluded_from_capture_ = SetWindowDisplayAffinity(*created, WDA_EXCLUDEFROMCAPTURE) != 0;
        if (excluded_from_capture_) {
            footprint_->clear();
        } else {
            note_footprint();
        }
        return reinterpret_cast<OverlayHandle>(*created);
    }

  private:
    // The mutex serialises both the lazy start of the thread and every task, so only one caller
    // hands work over at a time. run blocks until the task has finished.
    void on_window_thread(const std::function<void()>& task) {
        std::lock_guard lock(mutex_);
        if (!thread_) {
            thread_ = std::make_unique<WindowThread>();
        }
        thread_->run(task);
    }

    // Replaces the footprint with the frame's four sides at the current primary screen size.
    void note_footprint() {
        const std::array<CellRect, 4> sides = overlay_frame_sides(primary_screen_size());
        footprint_->set({sides.begin(), sides.end()});
    }

    std::mutex mutex_;
    std::unique_ptr<WindowThread> thread_;  // started by the first use
    const std::shared_ptr<OverlayFootprint> footprint_;
    bool excluded_from_capture_ = false;  // the last window's affinity took
};

}  // namespace
}  // namespace veltra::capture::win32

namespace veltra::capture {

std::shared_ptr<OverlayPort> system_overlay_port(std::shared_ptr<OverlayFootprint> footprint) {
    return std::make_shared<win32::LayeredOverlay>(std::move(footprint));
}

}  // namespace veltra::capture
