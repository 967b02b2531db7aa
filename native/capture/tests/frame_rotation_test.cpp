#include "capture/frame_rotation.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace veltra::capture {
namespace {

// A 3 × 2 image whose pixel (x, y) carries the value 10 × y + x in all four
// bytes, with two bytes of padding after each row.
std::vector<std::uint8_t> padded_source() {
    std::vector<std::uint8_t> bytes;
    for (std::uint8_t y = 0; y < 2; ++y) {
        for (std::uint8_t x = 0; x < 3; ++x) {
            const auto value = static_cast<std::uint8_t>(10 * y + x);
            bytes.insert(bytes.end(), {value, value, value, value});
        }
        bytes.insert(bytes.end(), {0xEE, 0xEE});
    }
    return bytes;
}

// The first byte of every pixel of a tightly packed image.
std::vector<std::uint8_t> first_bytes(const std::vector<std::uint8_t>& image) {
    std::vector<std::uint8_t> values;
    for (std::size_t p = 0; p < image.size(); p += 4) {
        values.push_back(image[p]);
    }
    return values;
}

TEST(FrameRotationTest, TheImageIsShownAsTheTurnedOutputShowsIt) {
    const std::vector<std::uint8_t> bytes = padded_source();
    const SourceImage source{bytes, 3, 2, 3 * 4 + 2};
    // Source:  0  1  2
    //         10 11 12
    const std::vector<std::pair<Rotation, std::vector<std::uint8_t>>> cases = {
        {Rotation::Identity, {0, 1, 2, 10, 11, 12}},
        // A quarter turn shows the output 2 wide and 3 high.
        {Rotation::Rotate90, {10, 0, 11, 1, 12, 2}},
        {Rotation::Rotate180, {12, 11, 10, 2, 1, 0}},
        {Rotation::Rotate270, {2, 12, 1, 11, 0, 10}},
    };
    for (const auto& [rotation, expected] : cases) {
        std::vector<std::uint8_t> out;
        copy_rotated(source, rotation, out);
        EXPECT_EQ(first_bytes(out), expected) << static_cast<int>(rotation);
        EXPECT_EQ(out.size(), 6u * 4u);
    }
}

}  // namespace
}  // namespace veltra::capture
