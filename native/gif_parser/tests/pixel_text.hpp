#pragma once
// Pixel grids written as letters, one string per row, so that a test shows
// the picture it expects.

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "gif_parser/picture.hpp"

namespace veltra::gif_parser::testing {

// W white, R red, G green, B blue, Y yellow, C cyan, M magenta; K and "."
// black ("." where nothing was drawn, "#" lit and " " dark in text).
inline RgbPixel colour_of(char letter) {
    switch (letter) {
        case 'W':
        case '#':
            return {255, 255, 255};
        case 'R':
            return {255, 0, 0};
        case 'G':
            return {0, 255, 0};
        case 'B':
            return {0, 0, 255};
        case 'Y':
            return {255, 255, 0};
        case 'C':
            return {0, 255, 255};
        case 'M':
            return {255, 0, 255};
        case 'K':
        case '.':
        case ' ':
            return {0, 0, 0};
        default:
            throw std::invalid_argument(std::string("no colour for ") + letter);
    }
}

inline ColourGrid grid(std::initializer_list<std::string_view> rows) {
    ColourGrid pixels;
    for (const std::string_view row : rows) {
        for (const char letter : row) {
            pixels.push_back(colour_of(letter));
        }
    }
    return pixels;
}

// Palette indices of the letters W R G B (0 to 3).
inline std::vector<std::uint8_t> indices(std::string_view letters) {
    std::vector<std::uint8_t> out;
    for (const char letter : letters) {
        const auto at = std::string_view("WRGB").find(letter);
        if (at == std::string_view::npos) {
            throw std::invalid_argument(std::string("no index for ") + letter);
        }
        out.push_back(static_cast<std::uint8_t>(at));
    }
    return out;
}

// A grid as rows of letters for failure messages: "#" lit white, "." black, "?" else.
inline std::vector<std::string> rows_of(const ColourGrid& pixels, std::size_t width) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (i % width == 0) {
            rows.emplace_back();
        }
        const RgbPixel& p = pixels[i];
        rows.back().push_back(p == RgbPixel{255, 255, 255} ? '#'
                              : p == RgbPixel{0, 0, 0}     ? '.'
                                                           : '?');
    }
    return rows;
}

}  // namespace veltra::gif_parser::testing
