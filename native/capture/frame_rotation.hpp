#pragma once
// Desktop duplication hands over a rotated output's image unrotated; the
// sampler wants it as the user sees it. Pixels are 4 bytes each.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace veltra::capture {

// How far the output is turned, as its display settings say.
enum class Rotation { Identity, Rotate90, Rotate180, Rotate270 };

struct SourceImage {
    std::span<const std::uint8_t> bytes;
    std::uint32_t width = 0;  // of the unrotated image
    std::uint32_t height = 0;
    std::size_t pitch = 0;  // bytes from one row to the next
};

// The image as seen on the turned output, tightly packed into `out`
// (width and height exchanged for a quarter turn).
void copy_rotated(const SourceImage& source, Rotation rotation, std::vector<std::uint8_t>& out);

}  // namespace veltra::capture
