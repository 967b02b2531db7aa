#pragma once

#include <string_view>

namespace veltra::app {

// Whether an OpenGL renderer string names a rasterizer that runs on the CPU
// (Mesa's llvmpipe, softpipe and swrast, Windows' GDI fallback). Without a
// GPU the web engine composites its pages in software anyway; drawing its
// frames once more through a software OpenGL costs a core's worth of time
// on every animated page.
bool is_software_rasterizer(std::string_view gl_renderer);

}  // namespace veltra::app
