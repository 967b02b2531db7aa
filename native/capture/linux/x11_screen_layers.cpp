// The screen layers on X11: XShm images of the root window stand in for
// desktop duplication, XGetImage for GDI copies.

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <fmt/format.h>

#include "capture/linux/x11_connection.hpp"
#include "capture/linux/x11_screen_layers.hpp"

namespace veltra::capture::x11 {
namespace {

struct ImageDeleter {
    // XDestroyImage frees the image's data as well, unless data is cleared first, as the session
    // destructor does.
    void operator()(XImage* image) const { XDestroyImage(image); }
};
using ImagePtr = std::unique_ptr<XImage, ImageDeleter>;

class ScreenMetricsX11 final : public ScreenMetrics {
  public:
    // Opens a connection for this one query and closes it on return. It gives a default ScreenSize
    // when no display opens or the geometry query fails.
    ScreenSize primary_screen_size() override {
        const std::shared_ptr<Connection> connection = Connection::open();
        if (!connection) {
            return {};
        }
        return connection->root_size().value_or(ScreenSize{});
    }
};

// One shared-memory image of the root window's size at creation.
class XShmSession final : public DuplicationSession {
  public:
    // When attach fails, the session is destroyed and its destructor undoes only the steps attach
    // had completed.
    static std::expected<std::unique_ptr<DuplicationSession>, std::string> create(
        std::shared_ptr<Connection> connection, ScreenSize size) {
        auto session = std::make_unique<XShmSession>(std::move(connection), size);
        if (auto attached = session->attach(); !attached) {
            return std::unexpected(std::move(attached.error()));
        }
        return session;
    }

    XShmSession(std::shared_ptr<Connection> connection, ScreenSize size)
        : connection_(std::move(connection)), size_(size) {}

    ~XShmSession() override {
        Display* display = connection_->display();
        // The segment is detached on the server and synced before it is unmapped locally, so the
        // server stops using the memory first.
        if (attached_) {
            XShmDetach(display, &segment_);
            XSync(display, False);
        }
        if (image_) {
            image_->data = nullptr;  // the segment is not Xlib's to free
        }
        image_.reset();
        if (segment_.shmaddr != nullptr) {
            shmdt(segment_.shmaddr);
        }
        (void)connection_->take_error();
    }

    LayerResult acquire_frame() override {
        Display* display = connection_->display();
        // Fills the shared-memory image in place. Protocol errors arrive through the registry
        // rather than through the return value alone.
        const Bool grabbed =
            XShmGetImage(display, connection_->root(), image_.get(), 0, 0, AllPlanes);
        const int error = connection_->take_error();
        if (!grabbed || error != 0) {
            return std::unexpected("XShmGetImage failed: " + connection_->error_text(error));
        }
        // Set only on a successful grab, so read_frame and frame_bytes refuse until the first
        // successful grab.
        grabbed_ = true;
        return {};
    }

    LayerResult read_frame(std::vector<std::uint8_t>& buffer) override {
        if (!grabbed_) {
            return std::unexpected(std::string("no frame has been acquired"));
        }
        copy_image(*image_, size_.width, size_.height, buffer);
        return {};
    }

    // The shared-memory image itself when its rows are already B, G, R, X
    // without padding: no copy of the whole frame per grab.
    std::expected<std::span<const std::uint8_t>, std::string> frame_bytes(
        std::vector<std::uint8_t>& buffer) override {
        // The span covers width × height × 4 bytes, which is_packed_bgrx guarantees by requiring
        // bytes_per_line to equal width × 4. Any other layout goes to the base class's frame_bytes
        // with the caller's buffer.
        if (grabbed_ && is_packed_bgrx(*image_, size_.width)) {
            return std::span<const std::uint8_t>(
                reinterpret_cast<const std::uint8_t*>(image_->data),
                std::size_t{size_.width} * size_.height * 4);
        }
        return DuplicationSession::frame_bytes(buffer);
    }

  private:
    LayerResult attach() {
        Display* display = connection_->display();
        if (!XShmQueryExtension(display)) {
            return std::unexpected(std::string("the X server has no MIT-SHM extension"));
        }
        const int screen = DefaultScreen(display);
        // The image is created with no data so that bytes_per_line is known before the segment is
        // sized.
        image_.reset(XShmCreateImage(display, DefaultVisual(display, screen),
                                     static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap,
                                     nullptr, &segment_, size_.width, size_.height));
        if (!image_) {
            return std::unexpected(std::string("XShmCreateImage failed"));
        }
        // Example: a 1920-wide, 32-bit image has 7680 bytes per line, so 1080 rows need 8,294,400
        // bytes.
        const std::size_t bytes = static_cast<std::size_t>(image_->bytes_per_line) * size_.height;
        segment_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (segment_.shmid < 0) {
            return std::unexpected(fmt::format("shmget failed: {}", std::strerror(errno)));
        }
        // The segment is marked for removal before shmat is checked, so a failed shmat leaves no
        // segment behind.
        void* address = shmat(segment_.shmid, nullptr, 0);
        // Marked for removal at once: the segment then goes when the last user detaches.
        shmctl(segment_.shmid, IPC_RMID, nullptr);
        if (address == reinterpret_cast<void*>(-1)) {
            return std::unexpected(fmt::format("shmat failed: {}", std::strerror(errno)));
        }
        segment_.shmaddr = static_cast<char*>(address);
        image_->data = segment_.shmaddr;
        segment_.readOnly = False;
        const Bool attached = XShmAttach(display, &segment_);
        // sync_error waits for the server's answer, so a refusal by the server shows up here and
        // not on a later call.
        const int error = connection_->sync_error();
        if (!attached || error != 0) {
            return std::unexpected("XShmAttach failed: " + connection_->error_text(error));
        }
        attached_ = true;
        return {};
    }

    std::shared_ptr<Connection> connection_;
    ScreenSize size_;
    XShmSegmentInfo segment_{};
    ImagePtr image_;
    // Tells the destructor whether the server holds the segment and must be told to detach.
    bool attached_ = false;
    bool grabbed_ = false;
};

class XShmOutput final : public DuplicationOutput {
  public:
    explicit XShmOutput(std::shared_ptr<Connection> connection)
        : connection_(std::move(connection)) {}

    // X11 reports no refresh rate without RandR; it is 0 here.
    std::expected<DisplayMode, std::string> display_mode() override {
        const std::optional<ScreenSize> size = connection_->root_size();
        if (!size) {
            return std::unexpected(std::string("XGetGeometry of the root window failed"));
        }
        return DisplayMode{size->width, size->height, 0};
    }

    std::expected<std::unique_ptr<DuplicationSession>, std::string> create_duplication() override {
        // The session takes the root's size at this moment; after a screen resize, a new session
        // is needed to get the new size.
        const std::optional<ScreenSize> size = connection_->root_size();
        if (!size) {
            return std::unexpected(std::string("XGetGeometry of the root window failed"));
        }
        // The session shares this output's connection and so uses the same display.
        return XShmSession::create(connection_, *size);
    }

  private:
    std::shared_ptr<Connection> connection_;
};

class XShmLayer final : public DuplicationLayer {
  public:
    // X11 applies no DPI scaling to screen contents, and libX11 1.8 makes
    // itself thread-safe: there is nothing to set up.
    void make_dpi_aware() override {}
    void init_thread() override {}

    std::expected<std::unique_ptr<DuplicationOutput>, OutputAbsence> open_output() override {
        // No display at all is reported as NoAdapter; a display with no screens is reported as
        // NoOutput.
        std::shared_ptr<Connection> connection = Connection::open();
        if (!connection) {
            return std::unexpected(OutputAbsence::NoAdapter);
        }
        if (ScreenCount(connection->display()) < 1) {
            return std::unexpected(OutputAbsence::NoOutput);
        }
        return std::make_unique<XShmOutput>(std::move(connection));
    }
};

class XGetImageCapture final : public GdiCapture {
  public:
    XGetImageCapture(std::shared_ptr<Connection> connection, ScreenSize size)
        : connection_(std::move(connection)), size_(size) {}

    bool copy_screen() override {
        // Each copy allocates a new image and drops the previous one. On error the image is
        // dropped, so read_lines then returns 0.
        image_.reset(XGetImage(connection_->display(), connection_->root(), 0, 0, size_.width,
                               size_.height, AllPlanes, ZPixmap));
        const int error = connection_->take_error();
        if (error != 0) {
            image_.reset();
        }
        return image_ != nullptr;
    }

    int read_lines(std::vector<std::uint8_t>& buffer) override {
        if (!image_) {
            return 0;
        }
        copy_image(*image_, size_.width, size_.height, buffer);
        // The number of rows written: the smaller of the image's height and the requested height.
        return std::min(image_->height, static_cast<int>(size_.height));
    }

  private:
    std::shared_ptr<Connection> connection_;
    ScreenSize size_;
    ImagePtr image_;
};

class XGetImageLayer final : public GdiLayer {
  public:
    void make_dpi_aware() override {}

    // The size comes from the caller and is not checked against the root window here. A display
    // that cannot be opened is reported as the ScreenContext step.
    std::expected<std::unique_ptr<GdiCapture>, GdiSetupStep> open(ScreenSize size) override {
        std::shared_ptr<Connection> connection = Connection::open();
        if (!connection) {
            return std::unexpected(GdiSetupStep::ScreenContext);
        }
        return std::make_unique<XGetImageCapture>(std::move(connection), size);
    }
};

}  // namespace

std::shared_ptr<ScreenMetrics> make_screen_metrics() {
    return std::make_shared<ScreenMetricsX11>();
}

std::shared_ptr<DuplicationLayer> make_xshm_layer() {
    return std::make_shared<XShmLayer>();
}

std::shared_ptr<GdiLayer> make_xgetimage_layer() {
    return std::make_shared<XGetImageLayer>();
}

}  // namespace veltra::capture::x11

namespace veltra::capture {

// The platform entry points forward to the X11 factories above.
std::shared_ptr<ScreenMetrics> system_screen_metrics() {
    return x11::make_screen_metrics();
}

std::shared_ptr<DuplicationLayer> system_duplication_layer() {
    return x11::make_xshm_layer();
}

std::shared_ptr<GdiLayer> system_gdi_layer() {
    return x11::make_xgetimage_layer();
}

}  // namespace veltra::capture
