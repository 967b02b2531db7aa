// A changing screen for bench-runtime.mjs: paints the X root window a new
// colour every 100 ms (around the host's centred window the screen's edges
// are the root window), until it is ended.

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <thread>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "screen painter: cannot open the display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    for (unsigned long step = 0;; ++step) {
        // Red, green and blue each walk their own cycle, so every frame differs.
        const unsigned long red = (step * 37) % 256;
        const unsigned long green = (step * 91) % 256;
        const unsigned long blue = (step * 13) % 256;
        XSetWindowBackground(display, root, (red << 16) | (green << 8) | blue);
        XClearWindow(display, root);
        XFlush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
