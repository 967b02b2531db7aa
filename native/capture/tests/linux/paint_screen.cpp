// paint-screen x,y,width,height,RRGGBB ...
//
// A small X client for the journeys: puts one override-redirect window of
// the given colour on the screen for each rectangle, later ones above earlier
// ones and above everything else, prints "painted" and keeps them there until
// its standard input closes.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace {

struct Rectangle {
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned long rgb = 0;
};

bool parse(const char* text, Rectangle& out) {
    unsigned width = 0;
    unsigned height = 0;
    int x = 0;
    int y = 0;
    char colour[7] = {};
    if (std::sscanf(text, "%d,%d,%u,%u,%6[0-9a-fA-F]", &x, &y, &width, &height, colour) != 5 ||
        std::string(colour).size() != 6 || width == 0 || height == 0) {
        return false;
    }
    out = {x, y, width, height, std::strtoul(colour, nullptr, 16)};
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Rectangle> rectangles;
    for (int i = 1; i < argc; ++i) {
        Rectangle rectangle;
        if (!parse(argv[i], rectangle)) {
            std::fprintf(stderr, "paint-screen: not x,y,width,height,RRGGBB: %s\n", argv[i]);
            return 2;
        }
        rectangles.push_back(rectangle);
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "paint-screen: no X display\n");
        return 1;
    }
    // Xvfb's 24-bit visual takes 0xRRGGBB as the pixel value.
    for (const Rectangle& rectangle : rectangles) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = rectangle.rgb;
        const Window window =
            XCreateWindow(display, DefaultRootWindow(display), rectangle.x, rectangle.y,
                          rectangle.width, rectangle.height, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display, window);
    }
    XSync(display, False);
    std::printf("painted\n");
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    XCloseDisplay(display);
    return 0;
}
