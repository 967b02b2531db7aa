// Writes the installation package's icon files from the application's own
// icon (the compiled-in 256 x 256 window icon) into the folder given:
// 32x32.png, 128x128.png, 128x128@2x.png (256 x 256) and icon.ico (16 to 256
// pixels, PNG entries). scripts/make-icons runs it for icons/.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/context/default_icon.hpp"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>

namespace {

using veltra::app::RgbaImage;
using Bytes = std::vector<std::uint8_t>;

// Returns the icon unchanged when `size` equals its width; otherwise allocates size * size * 4
// bytes, widened before multiplying, e.g. 256 * 256 * 4 = 262144.
RgbaImage scaled(const RgbaImage& icon, std::uint32_t size) {
    if (size == icon.width) {
        return icon;
    }
    // The strides of 0 mean tightly packed rows; 4 channels with alpha at index 3.
    RgbaImage out{size, size, std::vector<std::uint8_t>(std::size_t{size} * size * 4)};
    // sRGB-aware, with the colour weighted by alpha, so the edges stay clean.
    stbir_resize_uint8_srgb(icon.rgba.data(), static_cast<int>(icon.width),
                            static_cast<int>(icon.height), 0, out.rgba.data(),
                            static_cast<int>(size), static_cast<int>(size), 0, 4, 3, 0);
    return out;
}

// The writer hands over the encoded PNG through the callback, possibly in several pieces, and
// `append` adds each one to `bytes` in order.
Bytes png(const RgbaImage& image) {
    Bytes bytes;
    const auto append = [](void* context, void* data, int size) {
        auto* into = static_cast<Bytes*>(context);
        const auto* from = static_cast<const std::uint8_t*>(data);
        into->insert(into->end(), from, from + size);
    };
    // The row stride is width * 4 bytes of RGBA.
    stbi_write_png_to_func(append, &bytes, static_cast<int>(image.width),
                           static_cast<int>(image.height), 4, image.rgba.data(),
                           static_cast<int>(image.width * 4));
    return bytes;
}

// Little-endian: 0x1234 is written as 0x34, then 0x12.
void put16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// The low 16 bits go first, keeping the whole value little-endian.
void put32(Bytes& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// An ICO file whose entries are PNG images (one per size, smallest first).
Bytes ico(const RgbaImage& icon, std::span<const std::uint32_t> sizes) {
    // Each size is scaled and encoded first, so the directory can record each image's byte length.
    std::vector<Bytes> images;
    for (const std::uint32_t size : sizes) {
        images.push_back(png(scaled(icon, size)));
    }
    Bytes out;
    put16(out, 0);  // reserved
    put16(out, 1);  // type: icon
    put16(out, static_cast<std::uint32_t>(images.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image: with seven sizes,
    // 6 + 16 * 7 = 118.
    auto offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::uint32_t size = sizes[i];
        // Width and height take one byte each, and 256 does not fit, so it is written as 0.
        out.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));  // 0 means 256
        out.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
        out.push_back(0);  // no palette
        out.push_back(0);  // reserved
        put16(out, 1);     // colour planes
        put16(out, 32);    // bits per pixel
        put32(out, static_cast<std::uint32_t>(images[i].size()));
        put32(out, offset);
        // Each image begins where the previous one ended, in directory order.
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    // Appended in the same order as the directory entries, which makes the recorded offsets point
    // at them.
    for (const Bytes& image : images) {
        out.insert(out.end(), image.begin(), image.end());
    }
    return out;
}

// Truncates any existing file; a failure to open or to write both leave the stream failed, so the
// result is false.
bool write(const std::filesystem::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

// Exits with 2 on wrong usage, 1 when a file cannot be written, 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: write_icons <folder>\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    // The error is ignored here; a folder that could not be made shows up as a failed write.
    std::filesystem::create_directories(folder, error);
    const RgbaImage icon = veltra::app::draw_default_window_icon();
    // Smallest first, the order `ico` writes its entries in.
    constexpr std::uint32_t kIcoSizes[] = {16, 24, 32, 48, 64, 128, 256};
    // `&&` stops at the first file that fails, leaving later files unwritten.
    const bool written = write(folder / "32x32.png", png(scaled(icon, 32))) &&
                         write(folder / "128x128.png", png(scaled(icon, 128))) &&
                         write(folder / "128x128@2x.png", png(scaled(icon, 256))) &&
                         write(folder / "icon.ico", ico(icon, kIcoSizes));
    if (!written) {
        fmt::print(stderr, "write_icons: cannot write into {}\n", folder.string());
        return 1;
    }
    return 0;
}
