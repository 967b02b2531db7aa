// The overlay on X11: an override-redirect window over the whole root whose
// bounding shape is the 3-px frame, filled by its green background (so the
// server repaints it without our help), with an empty input shape so that
// every pointer event goes to what lies below. X11 has no way to keep a
// window out of screen grabs: the frame's rectangles go to the footprint,
// whose pixels the capture leaves out.
//
// The window lives on a connection of its own. When that connection breaks
// (the server went, or `xkill` asked it to drop this client, which also
// destroys the window) the overlay is simply gone; the next show connects
// anew.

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

std::array<XRectangle, 4> frame_rectangles(ScreenSize size) {
    std::array<XRectangle, 4> rectangles{};
    const std::array<CellRect, 4> sides = overlay_frame_sides(size);
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const CellRect& side = sides[i];
        rectangles[i] = XRectangle{
            static_cast<short>(std::min<std::uint32_t>(side.x0, 32767)),
            static_cast<short>(std::min<std::uint32_t>(side.y0, 32767)),
            static_cast<unsigned short>(std::min<std::uint32_t>(side.x1 - side.x0, 65535)),
            static_cast<unsigned short>(std::min<std::uint32_t>(side.y1 - side.y0, 65535))};
    }
    return rectangles;
}

class X11Overlay final : public OverlayPort {
  public:
    explicit X11Overlay(std::shared_ptr<OverlayFootprint> footprint)
        : footprint_(std::move(footprint)) {}

    bool exists(OverlayHandle handle) override {
        std::lock_guard lock(mutex_);
        if (!connected()) {
            return false;
        }
        XWindowAttributes attributes{};
        const Status status =
            XGetWindowAttributes(connection_->display(), static_cast<Window>(handle), &attributes);
        const bool alive = connection_->take_error() == 0 && status != 0;
        if (!alive) {
            footprint_->clear();  // destroyed by other means
        }
        return alive;
    }

    void destroy(OverlayHandle handle) override {
        std::lock_guard lock(mutex_);
        footprint_->clear();
        if (connected()) {
            XDestroyWindow(connection_->display(), static_cast<Window>(handle));
            (void)connection_->sync_error();
        }
    }

    void show(OverlayHandle handle) override {
        std::lock_guard lock(mutex_);
        if (connected()) {
            XMapRaised(connection_->display(), static_cast<Window>(handle));
            XClearWindow(connection_->display(), static_cast<Window>(handle));
            (void)connection_->sync_error();
        }
    }

    void repaint(OverlayHandle handle) override {
        std::lock_guard lock(mutex_);
        if (!connected()) {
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
        if (!connected()) {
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
            footprint_->clear();
            return 0;
        }
        return window;
    }

    void shape_frame(Window window, ScreenSize size) {
        std::array<XRectangle, 4> sides = frame_rectangles(size);
        XShapeCombineRectangles(connection_->display(), window, ShapeBounding, 0, 0, sides.data(),
                                static_cast<int>(sides.size()), ShapeSet, Unsorted);
        const std::array<CellRect, 4> covered = overlay_frame_sides(size);
        footprint_->set({covered.begin(), covered.end()});
    }

    // False without a connection, and once the connection has broken: the
    // window went with it, and so does the footprint.
    bool connected() {
        if (connection_ && connection_->lost()) {
            connection_.reset();
            footprint_->clear();
        }
        return connection_ != nullptr;
    }

    std::mutex mutex_;
    std::shared_ptr<Connection> connection_;  // opened by the first show, then kept
    const std::shared_ptr<OverlayFootprint> footprint_;
};

}  // namespace
}  // namespace veltra::capture::x11

namespace veltra::capture {

std::shared_ptr<OverlayPort> system_overlay_port(std::shared_ptr<OverlayFootprint> footprint) {
    return std::make_shared<x11::X11Overlay>(std::move(footprint));
}

}  // namespace veltra::capture
