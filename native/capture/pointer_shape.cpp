/*
 * Draws a desktop-duplication pointer shape into a B, G, R, X frame one pixel at a time.
 * draw_pointer walks the shape's rows and columns, drops those that land outside the frame, and
 * hands each remaining frame pixel to draw_one. draw_one combines the pixel by shape type, reading
 * monochrome masks through mask_bit and 4-byte colour pixels through shape_pixel. Both readers
 * check their offset against `data`, so a buffer that is too short leaves pixels as they were
 * instead of being read past its end.
 */
#include "capture/pointer_shape.hpp"

#include <cstddef>

namespace veltra::capture {
namespace {

// Mask bits are packed with the most significant bit first, one bit per column: column 10 reads
// byte 1 of its row, bit 7 − 2 = 5. An offset past `data` reads as a clear bit.
bool mask_bit(const PointerShape& shape, std::uint32_t row, std::uint32_t column) {
    const std::size_t at = std::size_t{row} * shape.pitch + column / 8;
    return at < shape.data.size() && ((shape.data[at] >> (7 - column % 8)) & 1u) != 0;
}

// Null when the pixel's four bytes do not all lie inside `data`; draw_one then leaves the target
// as it was.
const std::uint8_t* shape_pixel(const PointerShape& shape, std::uint32_t row,
                                std::uint32_t column) {
    const std::size_t at = std::size_t{row} * shape.pitch + std::size_t{column} * 4;
    return at + 4 <= shape.data.size() ? shape.data.data() + at : nullptr;
}

void draw_one(std::uint8_t* target, const PointerShape& shape, std::uint32_t row,
              std::uint32_t column) {
    if (shape.type == PointerShapeType::Monochrome) {
        // The AND mask keeps or clears the target and the XOR mask, in the rows below `height`,
        // flips it: keep 0 with flip 0xFF paints white, while keep 0xFF with flip 0xFF inverts.
        const std::uint8_t keep = mask_bit(shape, row, column) ? 0xFF : 0x00;
        const std::uint8_t flip = mask_bit(shape, row + shape.height, column) ? 0xFF : 0x00;
        for (int channel = 0; channel < 3; ++channel) {
            target[channel] = static_cast<std::uint8_t>((target[channel] & keep) ^ flip);
        }
        return;
    }
    const std::uint8_t* source = shape_pixel(shape, row, column);
    if (source == nullptr) {
        return;
    }
    // Colour blends with rounding: alpha 128, source 255 and target 0 give (32640 + 127) / 255 =
    // 128.
    const unsigned alpha = source[3];
    for (int channel = 0; channel < 3; ++channel) {
        if (shape.type == PointerShapeType::Color) {
            target[channel] = static_cast<std::uint8_t>(
                (source[channel] * alpha + target[channel] * (255 - alpha) + 127) / 255);
        } else if (alpha == 0) {
            target[channel] = source[channel];
        } else {
            target[channel] = static_cast<std::uint8_t>(target[channel] ^ source[channel]);
        }
    }
}

}  // namespace

void draw_pointer(std::vector<std::uint8_t>& frame, std::uint32_t frame_width,
                  std::uint32_t frame_height, const PointerShape& shape, std::int32_t x,
                  std::int32_t y) {
    for (std::uint32_t row = 0; row < shape.height; ++row) {
        // Signed 64-bit sums let negative positions clip rather than wrap.
        const std::int64_t frame_y = std::int64_t{y} + row;
        if (frame_y < 0 || frame_y >= frame_height) {
            continue;
        }
        for (std::uint32_t column = 0; column < shape.width; ++column) {
            const std::int64_t frame_x = std::int64_t{x} + column;
            if (frame_x < 0 || frame_x >= frame_width) {
                continue;
            }
            const std::size_t at = (static_cast<std::size_t>(frame_y) * frame_width +
                                    static_cast<std::size_t>(frame_x)) *
                                   4;
            // Guards against a frame vector smaller than width × height × 4.
            if (at + 4 <= frame.size()) {
                draw_one(frame.data() + at, shape, row, column);
            }
        }
    }
}

}  // namespace veltra::capture
