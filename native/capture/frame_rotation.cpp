/*
 * Turns a 4-byte-per-pixel image that arrives unrotated into the orientation shown on a turned
 * output, written as tightly packed rows into the caller's vector. copy_rotated first works out
 * the shown width and height. For Identity it copies whole rows. For the other turns it fetches
 * each output pixel from the source position that source_of works out.
 */
#include "capture/frame_rotation.hpp"

#include <cstring>
#include <utility>

namespace veltra::capture {
namespace {

struct Point {
    std::uint32_t x;
    std::uint32_t y;
};

// The source pixel shown at (x, y) of the turned output, whose width is
// `shown_w` and height `shown_h`.
Point source_of(Rotation rotation, std::uint32_t x, std::uint32_t y, std::uint32_t shown_w,
                std::uint32_t shown_h) {
    // Example for Rotate90 with a source 4 wide and 2 tall: shown_w is 2 and shown_h is 4, so
    // output (0, 0) reads source (0, 1). The output's top row is therefore the source's left
    // column, read from the bottom up.
    switch (rotation) {
        case Rotation::Rotate90:
            return {y, shown_w - 1 - x};
        case Rotation::Rotate180:
            return {shown_w - 1 - x, shown_h - 1 - y};
        case Rotation::Rotate270:
            return {shown_h - 1 - y, x};
        case Rotation::Identity:
            break;
    }
    return {x, y};
}

}  // namespace

void copy_rotated(const SourceImage& source, Rotation rotation, std::vector<std::uint8_t>& out) {
    // A quarter turn exchanges width and height; a half turn keeps them.
    const bool quarter = rotation == Rotation::Rotate90 || rotation == Rotation::Rotate270;
    const std::uint32_t shown_w = quarter ? source.height : source.width;
    const std::uint32_t shown_h = quarter ? source.width : source.height;
    // Output rows carry no padding, while source rows are `pitch` bytes apart, which may be more
    // than width × 4.
    const std::size_t row_bytes = std::size_t{shown_w} * 4;
    out.resize(row_bytes * shown_h);
    if (rotation == Rotation::Identity) {
        for (std::uint32_t y = 0; y < shown_h; ++y) {
            // Only row_bytes of each source row are copied, so any padding at the end of a source
            // row is dropped.
            std::memcpy(out.data() + y * row_bytes, source.bytes.data() + y * source.pitch,
                        row_bytes);
        }
        return;
    }
    for (std::uint32_t y = 0; y < shown_h; ++y) {
        std::uint8_t* row = out.data() + y * row_bytes;
        for (std::uint32_t x = 0; x < shown_w; ++x) {
            const Point from = source_of(rotation, x, y, shown_w, shown_h);
            std::memcpy(row + std::size_t{x} * 4,
                        source.bytes.data() + from.y * source.pitch + std::size_t{from.x} * 4, 4);
        }
    }
}

}  // namespace veltra::capture
