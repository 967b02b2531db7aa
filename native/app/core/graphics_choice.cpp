/*
 * Folds the renderer string to lower case and reports whether any of five known CPU rasterizer
 * names appears in it.
 */
#include "app/core/graphics_choice.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace veltra::app {

bool is_software_rasterizer(std::string_view gl_renderer) {
    std::string lower(gl_renderer);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Matching is by substring, so a renderer string with extra text around "llvmpipe" still
    // counts.
    constexpr std::array<std::string_view, 5> kSoftware = {
        "llvmpipe", "softpipe", "software rasterizer", "swrast", "gdi generic"};
    return std::any_of(kSoftware.begin(), kSoftware.end(), [&](std::string_view name) {
        return lower.find(name) != std::string::npos;
    });
}

}  // namespace veltra::app
