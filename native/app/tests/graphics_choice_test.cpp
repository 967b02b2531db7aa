/*
 * Checks is_software_rasterizer on renderer strings. Names of CPU rasterizers match without regard
 * to case. An "LLVM" inside a hardware driver's string does not count, and an empty string counts
 * as hardware.
 */
#include "app/core/graphics_choice.hpp"

#include <gtest/gtest.h>

namespace veltra::app {
namespace {

TEST(GraphicsChoiceTest, OnlyRasterizersOnTheCpuCountAsSoftware) {
    const struct {
        std::string_view renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"Gallium 0.4 on softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa DRI swrast", true},
        {"GDI Generic", true},
        {"LLVMPIPE", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // The renderer string is streamed after a mismatch so the failing case is named.
        EXPECT_EQ(is_software_rasterizer(c.renderer), c.software) << c.renderer;
    }
}

}  // namespace
}  // namespace veltra::app
