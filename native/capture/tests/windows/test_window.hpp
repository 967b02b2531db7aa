#pragma once
// A plain popup window of one colour, painted by its class's background brush,
// for tests that look at what the screen shows.

#include <windows.h>

#include <string>

#include "capture/capture_state.hpp"

namespace veltra::capture::testing {

// Wine without an X display has no screen to copy and makes no windows; on
// Windows there is always one.
inline bool wine_without_display() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const bool under_wine =
        ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    return under_wine && GetEnvironmentVariableA("DISPLAY", nullptr, 0) == 0;
}

#define VELTRA_SKIP_WITHOUT_SCREEN()                                                    \
    do {                                                                                \
        if (::veltra::capture::testing::wine_without_display()) {                       \
            GTEST_SKIP() << "Wine has no X display here (run under with-test-servers)"; \
        }                                                                               \
    } while (false)

class ColouredWindow {
  public:
    ColouredWindow(int x, int y, int width, int height, Rgb rgb) {
        brush_ = CreateSolidBrush(RGB(rgb[0], rgb[1], rgb[2]));
        class_name_ =
            L"VeltraTestColour" + std::to_wstring(reinterpret_cast<std::uintptr_t>(brush_));
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = DefWindowProcW;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.hbrBackground = brush_;
        window_class.lpszClassName = class_name_.c_str();
        RegisterClassExW(&window_class);
        window_ =
            CreateWindowExW(WS_EX_TOPMOST, class_name_.c_str(), L"colour", WS_POPUP | WS_VISIBLE, x,
                            y, width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        UpdateWindow(window_);
        pump();
    }

    ~ColouredWindow() {
        DestroyWindow(window_);
        UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
        DeleteObject(brush_);
    }

    ColouredWindow(const ColouredWindow&) = delete;
    ColouredWindow& operator=(const ColouredWindow&) = delete;

    HWND handle() const { return window_; }

    // Lets the window's pending messages (its paint among them) through.
    static void pump() {
        for (int round = 0; round < 20; ++round) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            Sleep(10);
        }
    }

  private:
    HBRUSH brush_ = nullptr;
    std::wstring class_name_;
    HWND window_ = nullptr;
};

}  // namespace veltra::capture::testing
