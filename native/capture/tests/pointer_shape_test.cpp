/*
 * Checks draw_pointer, which paints a PointerShape into a B, G, R, X frame of 4 bytes per pixel
 * with the shape's top-left at a given position. The tests cover colour shapes blended by alpha,
 * masked-colour shapes that replace or invert, monochrome AND/XOR masks, and positions partly off
 * the frame. frame_of fills a frame with one pixel value and at reads a pixel back from its
 * row-major offset.
 */
#include "capture/pointer_shape.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace veltra::capture {
namespace {

using Pixel = std::array<std::uint8_t, 3>;  // B, G, R

// The fourth byte of each pixel stays 0; only B, G and R are set.
std::vector<std::uint8_t> frame_of(std::uint32_t width, std::uint32_t height, Pixel pixel) {
    std::vector<std::uint8_t> frame(std::size_t{width} * height * 4, 0);
    for (std::size_t p = 0; p < frame.size(); p += 4) {
        frame[p] = pixel[0];
        frame[p + 1] = pixel[1];
        frame[p + 2] = pixel[2];
    }
    return frame;
}

Pixel at(const std::vector<std::uint8_t>& frame, std::uint32_t width, std::uint32_t x,
         std::uint32_t y) {
    // Converting to size_t before multiplying does the offset arithmetic in size_t: pixel (2, 1)
    // of a 4-wide frame starts at (1·4 + 2)·4 = 24.
    const std::size_t p = (std::size_t{y} * width + x) * 4;
    return {frame[p], frame[p + 1], frame[p + 2]};
}

// Drawn at (1, 1), the shape covers (1, 1) and (2, 1) only. The expected second pixel fits src·a +
// dst·(255 − a) over 255, rounded: R 255·128/255 = 128, and G 100·127/255 ≈ 49.8, which gives 50.
TEST(PointerShapeTest, ColourShapesBlendByTheirAlpha) {
    // 2 × 1: opaque white, then half-transparent red.
    const PointerShape shape{
        PointerShapeType::Color, 2, 1, 8, {255, 255, 255, 255, 0, 0, 255, 128}};
    std::vector<std::uint8_t> frame = frame_of(4, 2, {0, 100, 0});
    draw_pointer(frame, 4, 2, shape, 1, 1);
    EXPECT_EQ(at(frame, 4, 1, 1), (Pixel{255, 255, 255}));
    EXPECT_EQ(at(frame, 4, 2, 1), (Pixel{0, 50, 128}));
    EXPECT_EQ(at(frame, 4, 0, 1), (Pixel{0, 100, 0}));
    EXPECT_EQ(at(frame, 4, 1, 0), (Pixel{0, 100, 0}));
}

// A fourth byte of 0x00 writes the colour as it is, while 0xFF XORs the frame pixel with it: 1^255
// = 254, 2^255 = 253, 3^255 = 252.
TEST(PointerShapeTest, MaskedColourReplacesOrInverts) {
    const PointerShape shape{
        PointerShapeType::MaskedColor, 2, 1, 8, {10, 20, 30, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}};
    std::vector<std::uint8_t> frame = frame_of(2, 1, {1, 2, 3});
    draw_pointer(frame, 2, 1, shape, 0, 0);
    EXPECT_EQ(at(frame, 2, 0, 0), (Pixel{10, 20, 30}));
    EXPECT_EQ(at(frame, 2, 1, 0), (Pixel{254, 253, 252}));
}

// The first byte is the AND row and the second the XOR row, most significant bit first, so each of
// the four bit pairs 11, 10, 01 and 00 is tried once.
TEST(PointerShapeTest, MonochromeMasksKeepClearAndInvert) {
    // 4 × 1 pointer: AND row 1100, XOR row 1010.
    const PointerShape shape{PointerShapeType::Monochrome, 4, 1, 1, {0b11000000, 0b10100000}};
    std::vector<std::uint8_t> frame = frame_of(4, 1, {1, 2, 3});
    draw_pointer(frame, 4, 1, shape, 0, 0);
    EXPECT_EQ(at(frame, 4, 0, 0), (Pixel{254, 253, 252}));  // kept, inverted
    EXPECT_EQ(at(frame, 4, 1, 0), (Pixel{1, 2, 3}));        // kept
    EXPECT_EQ(at(frame, 4, 2, 0), (Pixel{255, 255, 255}));  // cleared, inverted: white
    EXPECT_EQ(at(frame, 4, 3, 0), (Pixel{0, 0, 0}));        // cleared: black
}

// A 2 × 2 opaque white shape on a 3 × 3 black frame. At (−1, −1) only pixel (0, 0) is covered and
// at (2, 2) only (2, 2); at (−5, 0) and (9, 9) nothing is covered, so nothing may be written.
TEST(PointerShapeTest, APointerPartlyOffTheFrameIsCut) {
    const PointerShape shape{PointerShapeType::Color, 2, 2, 8, std::vector<std::uint8_t>(16, 255)};
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-1, -1}, {2, 2}, {-5, 0}, {9, 9}}) {
        std::vector<std::uint8_t> frame = frame_of(3, 3, {0, 0, 0});
        draw_pointer(frame, 3, 3, shape, x, y);
        int white = 0;
        for (std::uint32_t py = 0; py < 3; ++py) {
            for (std::uint32_t px = 0; px < 3; ++px) {
                white += at(frame, 3, px, py) == Pixel{255, 255, 255} ? 1 : 0;
            }
        }
        EXPECT_EQ(white, (x == -1 || x == 2) ? 1 : 0) << x << "," << y;
    }
}

}  // namespace
}  // namespace veltra::capture
