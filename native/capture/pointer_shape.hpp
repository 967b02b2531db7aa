#pragma once
// The mouse pointer drawn into a captured frame, as desktop duplication hands
// over its shape: monochrome AND and XOR masks, a colour image with alpha, or
// a colour image whose alpha selects between replacing and inverting.

#include <cstdint>
#include <vector>

namespace veltra::capture {

enum class PointerShapeType { Monochrome, Color, MaskedColor };

struct PointerShape {
    PointerShapeType type = PointerShapeType::Color;
    std::uint32_t width = 0;
    // The pointer's height; a monochrome shape holds twice as many rows, the
    // AND mask above the XOR mask.
    std::uint32_t height = 0;
    std::uint32_t pitch = 0;  // bytes per row of `data`
    std::vector<std::uint8_t> data;
};

// Draws the pointer with its top-left corner at (x, y) onto a frame of tightly
// packed B, G, R, X rows; the parts outside the frame are left out.
void draw_pointer(std::vector<std::uint8_t>& frame, std::uint32_t frame_width,
                  std::uint32_t frame_height, const PointerShape& shape, std::int32_t x,
                  std::int32_t y);

}  // namespace veltra::capture
