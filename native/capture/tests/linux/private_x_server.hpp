#pragma once
// A private Xvfb for one test, so that windows of tests running beside it on
// the shared display never end up in its frames. DISPLAY names it while it
// lives. Xvfb's 24-bit visual keeps pixels as B, G, R, 0 in memory.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "capture/capture_state.hpp"

namespace veltra::capture::testing {

class PrivateXServer {
  public:
    PrivateXServer(unsigned width, unsigned height) {
        int fds[2];
        if (pipe(fds) != 0) {
            throw std::runtime_error("pipe failed");
        }
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd,  "-noreset", "-nolisten",
                                         "tcp",  "-screen",    "0", screen};
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        const pid_t child = fork();
        if (child == 0) {
            // The server ends with the test process, never before it: a
            // capture thread may still be closing its connection when a test
            // is over.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) {
                _exit(1);
            }
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            execvp("Xvfb", argv.data());
            _exit(127);
        }
        close(fds[1]);
        if (child < 0) {
            close(fds[0]);
            throw std::runtime_error("Xvfb could not be started");
        }
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') {
            number.push_back(c);
        }
        close(fds[0]);
        if (number.empty()) {
            throw std::runtime_error("Xvfb did not report its display");
        }
        if (const char* previous = std::getenv("DISPLAY")) {
            previous_display_ = previous;
        }
        display_name_ = ":" + number;
        setenv("DISPLAY", display_name_.c_str(), 1);
    }

    ~PrivateXServer() {
        if (previous_display_) {
            setenv("DISPLAY", previous_display_->c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
    }

    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& display_name() const { return display_name_; }

  private:
    std::string display_name_;
    std::optional<std::string> previous_display_;
};

// A client of the test's own that puts coloured rectangles on the screen:
// override-redirect windows painted by the server from their background.
class Painter {
  public:
    Painter() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) {
            throw std::runtime_error("no X display");
        }
    }
    ~Painter() { XCloseDisplay(display_); }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    Display* display() const { return display_; }
    Window root() const { return DefaultRootWindow(display_); }

    Window rectangle(int x, int y, unsigned width, unsigned height, Rgb rgb) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = static_cast<unsigned long>(rgb[0]) << 16 |
                                      static_cast<unsigned long>(rgb[1]) << 8 | rgb[2];
        const Window window =
            XCreateWindow(display_, root(), x, y, width, height, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display_, window);
        XSync(display_, False);
        return window;
    }

    // The colour the screen shows at (x, y).
    Rgb pixel(int x, int y) {
        XImage* image = XGetImage(display_, root(), x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) {
            throw std::runtime_error("XGetImage failed");
        }
        const unsigned long value = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value)};
    }

  private:
    Display* display_;
};

}  // namespace veltra::capture::testing
