// The overlay on X11: an override-redirect window over the whole root whose
// bounding shape is the 3-px frame, filled by its green background (so the
// server repaints it without our help), with an empty input shape so that
// every pointer event goes to what lies below.

#include <algorithm>
#include <array>
#include <mutex>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include "capture/linux/x11_connection.hpp"
#include "capture/overlay_port.hpp"
#include "capture/sampler.hpp"

namespace veltra::capture::x11 {
namespace {

constexpr int FRAME_PEN_WIDTH = 3;

short clamp_short(long value) {
    return static_cast<short>(std::clamp<long>(value, -32768, 32767));
}

unsigned short clamp_extent(long value) {
    return static_cast<unsigned short>(std::clamp<long>(value, 0, 65535));
}

// The four sides of the frame through (15, 205), (W − 15, 205), (W − 15,
// H − 205) and (15, H − 205), each as wide as the pen and centred on its line.
std::array<XRectangle, 4> frame_rectangles(ScreenSize size) {
    const long half = FRAME_PEN_WIDTH / 2;
    const long left = SAMPLE_MARGIN_X;
    const long top = SAMPLE_MARGIN_Y;
    const long right = static_cast<long>(size.width) - SAMPLE_MARGIN_X;
    const long bottom = static_cast<long>(size.height) - SAMPLE_MARGIN_Y;
    const long across = right - left + FRAME_PEN_WIDTH;
    const long down = bottom - top + FRAME_PEN_WIDTH;
    auto rect = [](long x, long y, long w, long h) {
        return XRectangle{clamp_short(x), clamp_short(y), clamp_extent(w), clamp_extent(h)};
    };
    return {rect(left - half, top - half, across, FRAME_PEN_WIDTH),
            rect(left - half, bottom - half, across, FRAME_PEN_WIDTH),
            rect(left - half, top - half, FRAME_PEN_WIDTH, down),
            rect(right - half, top - half, FRAME_PEN_WIDTH, down)};
}

class X11Overlay final : public OverlayPort {
  public:
    bool exists(OverlayHandle handle) override {
        std::lock_guard lock(mutex_);
        if (!connection_) {
            return false;
        }
        XWindowAttributes attributes{};
        const Status status =
            XGetWindowAttributes(connection_->display(), static_cast<Window>(handle), &attributes);
        return connection_->take_error() == 0 && status != 0;
    }

    void destroy(OverlayHandle handle) override {
        std::lock_guard lock(mutex_);
        if (connection_) {
            XDestroyWindow(connection_->display(), static_cast<Window>(handle));
            (void)connection_->sync_error();
        }
    }

    void show(OverlayHandle handle) override {
        std::lock_guard lock(mutex_);
        if (connection_) {
            XMapRaised(connection_->display(), static_cast<Window>(handle));
            XClearWindow(connection_->display(), static_cast<Window>(handle));
            (void)connection_->sync_error();
        }
    }

    void repaint(OverlayHandle handle) override {
        std::lock_guard lock(mutex_);
        if (!connection_) {
            return;
        }
        // The window keeps its size; the frame follows the screen's current one.
        if (const std::optional<ScreenSize> size = connection_->root_size()) {
            shape_frame(static_cast<Window>(handle), *size);
        }
        XClearWindow(connection_->display(), static_cast<Window>(handle));
        (void)connection_->sync_error();
    }

    std::expected<OverlayHandle, std::string> create() override {
        std::lock_guard lock(mutex_);
        if (!connection_) {
            connection_ = Connection::open();
        }
        int event_base = 0;
        int error_base = 0;
        if (!connection_ ||
            !XShapeQueryExtension(connection_->display(), &event_base, &error_base)) {
            return std::unexpected(std::string("Failed to create overlay window"));
        }
        const std::optional<ScreenSize> size = connection_->root_size();
        if (!size || size->width == 0 || size->height == 0) {
            return std::unexpected(std::string("Failed to create overlay window"));
        }
        const Window window = create_window(*size);
        if (window == 0) {
            return std::unexpected(std::string("Failed to create overlay window"));
        }
        return static_cast<OverlayHandle>(window);
    }

  private:
    Window create_window(ScreenSize size) {
        Display* display = connection_->display();
        const int screen = DefaultScreen(display);
        XColor green{};
        green.green = 0xFFFF;
        green.flags = DoRed | DoGreen | DoBlue;
        if (!XAllocColor(display, DefaultColormap(display, screen), &green)) {
            return 0;
        }
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = green.pixel;
        attributes.border_pixel = 0;
        const Window window =
            XCreateWindow(display, connection_->root(), 0, 0, size.width, size.height, 0,
                          CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWBackPixel | CWBorderPixel, &attributes);
        if (connection_->sync_error() != 0 || window == 0) {
            return 0;
        }
        XStoreName(display, window, "Sampling Bounds Overlay");
        shape_frame(window, size);
        XShapeCombineRectangles(display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
        XMapRaised(display, window);
        if (connection_->sync_error() != 0) {
            XDestroyWindow(display, window);
            (void)connection_->sync_error();
            return 0;
        }
        return window;
    }

    void shape_frame(Window window, ScreenSize size) {
        std::array<XRectangle, 4> sides = frame_rectangles(size);
        XShapeCombineRectangles(connection_->display(), window, ShapeBounding, 0, 0, sides.data(),
                                static_cast<int>(sides.size()), ShapeSet, Unsorted);
    }

    std::mutex mutex_;
    std::shared_ptr<Connection> connection_;  // opened by the first show, then kept
};

}  // namespace
}  // namespace veltra::capture::x11

namespace veltra::capture {

std::shared_ptr<OverlayPort> system_overlay_port() {
    return std::make_shared<x11::X11Overlay>();
}

}  // namespace veltra::capture
