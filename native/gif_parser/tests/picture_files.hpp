#pragma once
// Encoded pictures made in memory for the decoding tests: PNG, JPEG, BMP, TGA
// and HDR through stb_image_write, 16-bit PNM by hand, and base64 text.

#include <stb/stb_image_write.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::gif_parser::testing {

using Bytes = std::vector<std::uint8_t>;

namespace detail {

inline void append_to(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace detail

// `samples` holds width × height pixels of `channels` bytes each.
inline Bytes png_of(int width, int height, int channels, const Bytes& samples) {
    Bytes out;
    stbi_write_png_to_func(detail::append_to, &out, width, height, channels, samples.data(),
                           width * channels);
    return out;
}

inline Bytes jpeg_of(int width, int height, int channels, const Bytes& samples) {
    Bytes out;
    stbi_write_jpg_to_func(detail::append_to, &out, width, height, channels, samples.data(), 95);
    return out;
}

inline Bytes bmp_of(int width, int height, int channels, const Bytes& samples) {
    Bytes out;
    stbi_write_bmp_to_func(detail::append_to, &out, width, height, channels, samples.data());
    return out;
}

inline Bytes tga_of(int width, int height, int channels, const Bytes& samples) {
    Bytes out;
    stbi_write_tga_to_func(detail::append_to, &out, width, height, channels, samples.data());
    return out;
}

inline Bytes hdr_of(int width, int height, int channels, const std::vector<float>& samples) {
    Bytes out;
    stbi_write_hdr_to_func(detail::append_to, &out, width, height, channels, samples.data());
    return out;
}

// A binary PPM with 16-bit samples (maximum 65535), stored big-endian.
inline Bytes ppm16_of(int width, int height, const std::vector<std::uint16_t>& samples) {
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n65535\n";
    Bytes out(header.begin(), header.end());
    for (const std::uint16_t sample : samples) {
        out.push_back(static_cast<std::uint8_t>(sample >> 8));
        out.push_back(static_cast<std::uint8_t>(sample & 0xFF));
    }
    return out;
}

// A PNG that declares its size and then ends: enough for the header to be read.
inline Bytes png_header_only(std::uint32_t width, std::uint32_t height) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (const std::uint32_t value : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    out.insert(out.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});  // 8-bit RGBA, then a CRC
    return out;
}

inline std::string base64_of(const Bytes& bytes) {
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) |
                                    (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                    (left > 2 ? std::uint32_t{bytes[i + 2]} : 0);
        out.push_back(alphabet[group >> 18 & 63]);
        out.push_back(alphabet[group >> 12 & 63]);
        out.push_back(left > 1 ? alphabet[group >> 6 & 63] : '=');
        out.push_back(left > 2 ? alphabet[group & 63] : '=');
    }
    return out;
}

}  // namespace veltra::gif_parser::testing
