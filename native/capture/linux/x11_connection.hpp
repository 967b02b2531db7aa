#pragma once
// One connection to the X server whose protocol errors are caught and kept
// for the caller instead of reaching Xlib's default handler, which would end
// the process.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "capture/screen_ports.hpp"

namespace veltra::capture::x11 {

class Connection {
  public:
    // The display named by DISPLAY; null when it cannot be opened.
    static std::shared_ptr<Connection> open();
    // Takes over an open display.
    explicit Connection(Display* display);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* display() const { return display_; }
    Window root() const;

    // The connection broke (the server went, or it killed this client): every
    // call on it fails from then on, and a new connection has to be opened.
    bool lost() const { return lost_.load(); }

    // The error code of the first protocol error since the last call, 0 for none.
    int take_error();
    // Waits until the server has handled every request sent so far, then as
    // `take_error`.
    int sync_error();
    // "BadMatch (X error 8)".
    std::string error_text(int code) const;

    // The root window's size as the server has it now.
    std::optional<ScreenSize> root_size();

  private:
    Display* display_;
    std::atomic<bool> lost_ = false;
};

// Whether the image's rows already are B, G, R, X rows of width × 4 bytes.
bool is_packed_bgrx(const XImage& image, std::uint32_t width);

// Converts an image of the root window into B, G, R, X rows of width × 4 bytes.
void copy_image(XImage& image, std::uint32_t width, std::uint32_t height,
                std::vector<std::uint8_t>& out);

}  // namespace veltra::capture::x11
