// The primary screen's size and GDI copies of it.

#include <windows.h>

#include <memory>

#include "capture/screen_ports.hpp"
#include "capture/windows/dpi_awareness.hpp"
#include "capture/windows/screen_layers.hpp"

namespace veltra::capture::win32 {

// Looks up SetProcessDpiAwarenessContext at run time instead of linking to it, so a user32 without
// that export is skipped and awareness stays unchanged. Per-monitor v2 awareness makes the screen
// metrics and blits below work in physical pixels, not scaled ones.
void make_process_dpi_aware() {
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    // GetModuleHandleW only finds a user32 that is already loaded and never loads one. On null,
    // nothing is changed.
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) {
        return;
    }
    const auto set_context = reinterpret_cast<SetContext>(
        reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
    if (set_context != nullptr) {
        set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    }
}

namespace {

class SystemMetricsScreen final : public ScreenMetrics {
  public:
    // Either metric at zero or below yields an empty ScreenSize rather than a partial one. For
    // example, 1920 by 0 returns {}.
    ScreenSize primary_screen_size() override {
        const int width = GetSystemMetrics(SM_CXSCREEN);
        const int height = GetSystemMetrics(SM_CYSCREEN);
        if (width <= 0 || height <= 0) {
            return {};
        }
        return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    }
};

// The screen's context, a compatible memory context and a W × H bitmap.
class GdiScreenCapture final : public GdiCapture {
  public:
    // Takes ownership of all three handles. Selecting the bitmap here makes the memory context
    // draw into it, and the displaced object is kept so it can be put back. The header describes
    // 32-bit BI_RGB pixels, and its negative height asks for top-down rows.
    GdiScreenCapture(HDC screen, HDC memory, HBITMAP bitmap, ScreenSize size)
        : screen_(screen), memory_(memory), bitmap_(bitmap), size_(size) {
        previous_ = SelectObject(memory_, bitmap_);
        header_.biSize = sizeof(BITMAPINFOHEADER);
        header_.biWidth = static_cast<LONG>(size.width);
        header_.biHeight = -static_cast<LONG>(size.height);  // rows top-down
        header_.biPlanes = 1;
        header_.biBitCount = 32;
        header_.biCompression = BI_RGB;
    }

    // The previous object is reselected first because a bitmap still selected into a context
    // cannot be deleted. Then the bitmap, the memory context and the screen context are freed, in
    // the reverse order of open.
    ~GdiScreenCapture() override {
        SelectObject(memory_, previous_);
        DeleteObject(bitmap_);
        DeleteDC(memory_);
        ReleaseDC(nullptr, screen_);
    }

    GdiScreenCapture(const GdiScreenCapture&) = delete;
    GdiScreenCapture& operator=(const GdiScreenCapture&) = delete;

    // Copies from origin 0,0 at the size fixed by open, so a resolution change after open is not
    // reflected.
    bool copy_screen() override {
        return BitBlt(memory_, 0, 0, static_cast<int>(size_.width), static_cast<int>(size_.height),
                      screen_, 0, 0, SRCCOPY) != FALSE;
    }

    int read_lines(std::vector<std::uint8_t>& buffer) override {
        // Each pixel takes 4 bytes, so 1920 by 1080 needs 8,294,400 bytes. The size_t first
        // operand keeps the product out of 32-bit arithmetic.
        buffer.resize(std::size_t{size_.width} * size_.height * 4);
        BITMAPINFO info{};
        info.bmiHeader = header_;
        // GetDIBits wants the bitmap out of any context while it reads.
        SelectObject(memory_, previous_);
        const int lines =
            GetDIBits(memory_, bitmap_, 0, size_.height, buffer.data(), &info, DIB_RGB_COLORS);
        // Reselects the bitmap so the next copy_screen draws into it again. The value returned is
        // GetDIBits' count of lines copied, or 0 if it failed.
        SelectObject(memory_, bitmap_);
        return lines;
    }

  private:
    HDC screen_;
    HDC memory_;
    HBITMAP bitmap_;
    HGDIOBJ previous_ = nullptr;
    ScreenSize size_;
    BITMAPINFOHEADER header_{};
};

class GdiScreenLayer final : public GdiLayer {
  public:
    void make_dpi_aware() override { make_process_dpi_aware(); }

    // Acquires the screen context, then the memory context, then the bitmap. Each failure releases
    // only what was acquired before it and names the failed step. On success, all three handles
    // pass to the capture object.
    std::expected<std::unique_ptr<GdiCapture>, GdiSetupStep> open(ScreenSize size) override {
        HDC screen = GetDC(nullptr);
        if (screen == nullptr) {
            return std::unexpected(GdiSetupStep::ScreenContext);
        }
        HDC memory = CreateCompatibleDC(screen);
        if (memory == nullptr) {
            ReleaseDC(nullptr, screen);
            return std::unexpected(GdiSetupStep::MemoryContext);
        }
        HBITMAP bitmap = CreateCompatibleBitmap(screen, static_cast<int>(size.width),
                                                static_cast<int>(size.height));
        if (bitmap == nullptr) {
            DeleteDC(memory);
            ReleaseDC(nullptr, screen);
            return std::unexpected(GdiSetupStep::Bitmap);
        }
        return std::make_unique<GdiScreenCapture>(screen, memory, bitmap, size);
    }
};

}  // namespace

std::shared_ptr<ScreenMetrics> make_system_metrics_screen() {
    return std::make_shared<SystemMetricsScreen>();
}

std::shared_ptr<GdiLayer> make_gdi_layer() {
    return std::make_shared<GdiScreenLayer>();
}

}  // namespace veltra::capture::win32

namespace veltra::capture {

std::shared_ptr<ScreenMetrics> system_screen_metrics() {
    return win32::make_system_metrics_screen();
}

std::shared_ptr<GdiLayer> system_gdi_layer() {
    return win32::make_gdi_layer();
}

}  // namespace veltra::capture
