#pragma once
// Pictures as the matrix pipeline handles them, the Lanczos-3 resize to the
// lamp's size and the reading of a picture into a grid of RGB pixels.

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

namespace veltra::gif_parser {

inline constexpr std::uint32_t DEFAULT_MATRIX_WIDTH = 40;
inline constexpr std::uint32_t DEFAULT_MATRIX_HEIGHT = 8;

// Red, green, blue; in JSON an array of three numbers.
using RgbPixel = std::array<std::uint8_t, 3>;
// Row-major: all of row 0 from left to right, then row 1, ...
using ColourGrid = std::vector<RgbPixel>;

// width × height pixels of `channels` samples each (1 grey, 2 grey and alpha,
// 3 RGB, 4 RGBA), row-major. Samples are 8-bit, 16-bit or floating point
// (nominal range 0..1).
template <class Sample>
struct BasicPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 4;
    std::vector<Sample> samples;

    std::size_t pixel_count() const { return std::size_t{width} * height; }
};

using Picture8 = BasicPicture<std::uint8_t>;
using Picture16 = BasicPicture<std::uint16_t>;
using PictureF = BasicPicture<float>;
using Picture = std::variant<Picture8, Picture16, PictureF>;

// An exact resize to width × height with the three-lobe Lanczos filter, in the
// picture's own sample format; the proportions are not kept. A source without
// pixels gives zeros; a source of that size already is copied unchanged.
template <class Sample>
BasicPicture<Sample> resample_to_size(const BasicPicture<Sample>& source, std::uint32_t width,
                                      std::uint32_t height);
Picture resample_to_size(const Picture& source, std::uint32_t width, std::uint32_t height);

// Every pixel as 8-bit RGB: grey gives three equal channels, deeper samples
// are scaled to 0..255, alpha is dropped (the stored colour is used as it is).
ColourGrid picture_to_pixels(const Picture& picture);
ColourGrid picture_to_pixels(const Picture8& picture);

}  // namespace veltra::gif_parser
