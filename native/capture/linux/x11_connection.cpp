/*
 * Wraps an Xlib display so that protocol errors and broken connections do not end the process. A
 * process-wide registry, guarded by a mutex, maps each live Connection's display to its first
 * pending error code. Handlers installed once record errors for registered displays and pass all
 * others on to the handlers that were there before. A Connection registers itself when constructed
 * and removes itself when destroyed; callers read errors through take_error or sync_error after
 * their requests. The file also converts XImage contents into packed B, G, R, X rows.
 */
#include "capture/linux/x11_connection.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include <X11/Xutil.h>
#include <fmt/format.h>

namespace veltra::capture::x11 {
namespace {

// The pending error of every open connection of ours. Xlib's handler is one
// per process; errors of displays that are not ours go to the handler that
// was there before.
struct ErrorRegistry {
    std::mutex mutex;
    // A display counts as ours exactly when it has a key here. The value is the first error code
    // since the last take_error, and 0 means none.
    std::map<Display*, int> pending;
    XErrorHandler previous = nullptr;
    XIOErrorHandler previous_io = nullptr;
};

// Never destroyed: connections held by other statics (the overlay's) close
// at exit after this function's own static would have gone.
ErrorRegistry& registry() {
    // The empty user-written destructor means the member's destructor never runs, so the registry
    // outlives every static Connection.
    union Immortal {
        Immortal() : registry() {}
        ~Immortal() {}
        ErrorRegistry registry;
    };
    static Immortal instance;
    return instance.registry;
}

// Instead of Xlib's default, which ends the process (and with it every
// thread in the middle of its work) when a connection breaks, the connection
// is marked lost and its calls fail from then on.
void mark_lost(Display*, void* connection) {
    // `connection` is the Connection's own lost_ flag, handed over in its constructor.
    static_cast<std::atomic<bool>*>(connection)->store(true);
}

int record_error(Display* display, XErrorEvent* event) {
    ErrorRegistry& errors = registry();
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(errors.mutex);
        const auto found = errors.pending.find(display);
        if (found != errors.pending.end()) {
            // Only the first error is kept; later errors are dropped until take_error reads and
            // clears it.
            if (found->second == 0) {
                found->second = event->error_code;
            }
            return 0;
        }
        // The previous handler is copied under the lock and then called after the lock is
        // released, so that handler never runs while the mutex is held.
        previous = errors.previous;
    }
    return previous != nullptr ? previous(display, event) : 0;
}

// A broken connection of ours goes on to its exit handler (`mark_lost`);
// Xlib's default would print and end the process here.
int note_io_error(Display* display) {
    ErrorRegistry& errors = registry();
    XIOErrorHandler previous = nullptr;
    {
        std::lock_guard lock(errors.mutex);
        if (errors.pending.contains(display)) {
            return 0;
        }
        previous = errors.previous_io;
    }
    return previous != nullptr ? previous(display) : 0;
}

void install_handler_once() {
    static std::once_flag installed;
    // Both open() and the constructor call this. Only the first call installs the handlers, so
    // `previous` can never be our own handler, which would otherwise forward to itself.
    std::call_once(installed, [] {
        ErrorRegistry& errors = registry();
        std::lock_guard lock(errors.mutex);
        errors.previous = XSetErrorHandler(record_error);
        errors.previous_io = XSetIOErrorHandler(note_io_error);
    });
}

// Scales a masked field to 0..255. For a mask of 0xF800 the shift is 11 and max is 31, so a field
// of 31 gives 255 and a field of 16 gives 131. A mask of 0 gives 0.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) {
        ++shift;
    }
    const unsigned long max = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255u / max);
}

bool is_bgrx(const XImage& image) {
    // A 32-bit, LSB-first pixel with red in bits 16–23 lies in memory as B, G, R, X.
    return image.bits_per_pixel == 32 && image.byte_order == LSBFirst &&
           image.red_mask == 0xFF0000 && image.green_mask == 0xFF00 && image.blue_mask == 0xFF;
}

}  // namespace

std::shared_ptr<Connection> Connection::open() {
    install_handler_once();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return nullptr;
    }
    return std::make_shared<Connection>(display);
}

Connection::Connection(Display* display) : display_(display) {
    install_handler_once();
    // From here on, a broken connection sets lost_ instead of reaching Xlib's default exit.
    XSetIOErrorExitHandler(display_, mark_lost, &lost_);
    ErrorRegistry& errors = registry();
    std::lock_guard lock(errors.mutex);
    errors.pending[display_] = 0;
}

Connection::~Connection() {
    // A lost connection is not synced, because every call on it fails.
    if (!lost()) {
        XSync(display_, False);
    }
    XCloseDisplay(display_);
    ErrorRegistry& errors = registry();
    std::lock_guard lock(errors.mutex);
    // The display is removed only after it has been closed, so errors raised while closing still
    // count as ours.
    errors.pending.erase(display_);
}

Window Connection::root() const {
    return DefaultRootWindow(display_);
}

int Connection::take_error() {
    ErrorRegistry& errors = registry();
    std::lock_guard lock(errors.mutex);
    // operator[] inserts a 0 entry if the display is absent, so the result is then 0.
    int& pending = errors.pending[display_];
    const int code = pending;
    pending = 0;
    return code;
}

int Connection::sync_error() {
    // XSync makes the server's replies to all earlier requests arrive, so their errors are in the
    // registry before it is read.
    XSync(display_, False);
    return take_error();
}

std::string Connection::error_text(int code) const {
    char name[128] = {};
    XGetErrorText(display_, code, name, sizeof name);
    return fmt::format("{} (X error {})", name, code);
}

std::optional<ScreenSize> Connection::root_size() {
    Window root_return = 0;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    const Status status =
        XGetGeometry(display_, root(), &root_return, &x, &y, &width, &height, &border, &depth);
    // Both the Status and the pending error are checked, because either one can signal the
    // failure.
    if (status == 0 || take_error() != 0) {
        return std::nullopt;
    }
    return ScreenSize{width, height};
}

bool is_packed_bgrx(const XImage& image, std::uint32_t width) {
    // Packing also requires that rows have no padding and that the image is exactly `width` wide.
    return is_bgrx(image) && image.bytes_per_line == static_cast<int>(width) * 4 &&
           image.width == static_cast<int>(width);
}

void copy_image(XImage& image, std::uint32_t width, std::uint32_t height,
                std::vector<std::uint8_t>& out) {
    // Width and height are cut to the image's own size, so reads never run past it.
    width = std::min<std::uint32_t>(width, static_cast<std::uint32_t>(image.width));
    height = std::min<std::uint32_t>(height, static_cast<std::uint32_t>(image.height));
    out.resize(std::size_t{width} * height * 4);
    const std::size_t row_bytes = std::size_t{width} * 4;
    if (is_bgrx(image)) {
        for (std::uint32_t y = 0; y < height; ++y) {
            std::memcpy(out.data() + y * row_bytes,
                        image.data + static_cast<std::size_t>(y) * image.bytes_per_line, row_bytes);
        }
        return;
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = out.data() + y * row_bytes;
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(&image, static_cast<int>(x), static_cast<int>(y));
            row[x * 4] = channel(pixel, image.blue_mask);
            row[x * 4 + 1] = channel(pixel, image.green_mask);
            row[x * 4 + 2] = channel(pixel, image.red_mask);
            // The fourth byte of each pixel is always written as 0.
            row[x * 4 + 3] = 0;
        }
    }
}

}  // namespace veltra::capture::x11
