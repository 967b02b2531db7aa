#pragma once
// Small GIFs made in memory with giflib's encoder, and the few edits of their
// bytes that make malformed ones, for the decoder's tests.

#include <gif_lib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gif_parser/picture.hpp"

namespace veltra::gif_parser::testing {

// A control block's disposal method when the file gives none (giflib's 0).
inline constexpr int disposal_not_given = 0;

struct TestFrame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;    // width × height palette indices, natural row order
    std::vector<RgbPixel> local_palette;  // none when empty
    std::optional<int> delay;             // hundredths of a second; no control block when absent
    int transparent = NO_TRANSPARENT_COLOR;
    int disposal = disposal_not_given;
    bool interlaced = false;
};

// A frame of palette indices at (left, top), with no control block.
inline TestFrame frame_of(int width, int height, std::vector<std::uint8_t> indices, int left = 0,
                          int top = 0) {
    TestFrame frame;
    frame.left = left;
    frame.top = top;
    frame.width = width;
    frame.height = height;
    frame.indices = std::move(indices);
    return frame;
}

inline TestFrame delayed(TestFrame frame, int hundredths) {
    frame.delay = hundredths;
    return frame;
}

struct TestGif {
    int width = 0;
    int height = 0;
    std::vector<RgbPixel> palette;  // global; none when empty
    std::vector<TestFrame> frames;
};

namespace detail {

inline int write_to_vector(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + length);
    return length;
}

// giflib's colour maps have a power-of-two size; the rest is padded with black.
inline ColorMapObject* make_map(const std::vector<RgbPixel>& colours) {
    if (colours.empty()) {
        return nullptr;
    }
    int size = 2;
    while (size < static_cast<int>(colours.size())) {
        size *= 2;
    }
    std::vector<GifColorType> entries(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < colours.size(); ++i) {
        entries[i] = {colours[i][0], colours[i][1], colours[i][2]};
    }
    return GifMakeMapObject(size, entries.data());
}

inline std::vector<int> stored_row_order(int height, bool interlaced) {
    std::vector<int> rows;
    if (!interlaced) {
        for (int row = 0; row < height; ++row) {
            rows.push_back(row);
        }
        return rows;
    }
    const int starts[] = {0, 4, 2, 1};
    const int steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int row = starts[pass]; row < height; row += steps[pass]) {
            rows.push_back(row);
        }
    }
    return rows;
}

inline void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("giflib encoder failed: ") + what);
    }
}

inline void put_frame(GifFileType* gif, const TestFrame& frame) {
    if (frame.delay || frame.transparent != NO_TRANSPARENT_COLOR ||
        frame.disposal != disposal_not_given) {
        GraphicsControlBlock control{};
        control.DisposalMode = frame.disposal;
        control.DelayTime = frame.delay.value_or(0);
        control.TransparentColor = frame.transparent;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK,
              "control block");
    }
    ColorMapObject* local = make_map(frame.local_palette);
    const bool described = EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height,
                                            frame.interlaced, local) == GIF_OK;
    GifFreeMapObject(local);
    check(described, "image descriptor");
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.width));
    for (const int row : stored_row_order(frame.height, frame.interlaced)) {
        for (int column = 0; column < frame.width; ++column) {
            line[column] = frame.indices.at(static_cast<std::size_t>(row * frame.width + column));
        }
        check(EGifPutLine(gif, line.data(), frame.width) == GIF_OK, "line");
    }
}

}  // namespace detail

inline std::vector<std::uint8_t> encode_gif(const TestGif& layout) {
    std::vector<std::uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, detail::write_to_vector, &error);
    detail::check(gif != nullptr, "open");
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = detail::make_map(layout.palette);
    const bool screen = EGifPutScreenDesc(gif, layout.width, layout.height, 8, 0, global) == GIF_OK;
    GifFreeMapObject(global);
    try {
        detail::check(screen, "screen descriptor");
        for (const TestFrame& frame : layout.frames) {
            detail::put_frame(gif, frame);
        }
    } catch (...) {
        EGifCloseFile(gif, &error);
        throw;
    }
    detail::check(EGifCloseFile(gif, &error) == GIF_OK, "close");
    return out;
}

// Offsets in a GIF whose global palette has `palette_entries` (a power of two,
// or 0) and whose first image has no control block before it.
inline std::size_t first_descriptor_offset(std::size_t palette_entries) {
    return 6 + 7 + 3 * palette_entries;
}

inline void put_word(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
    bytes.at(offset) = static_cast<std::uint8_t>(value & 0xFF);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

// The logical screen's size, rewritten.
inline void set_screen_size(std::vector<std::uint8_t>& bytes, std::uint16_t width,
                            std::uint16_t height) {
    put_word(bytes, 6, width);
    put_word(bytes, 8, height);
}

// The first image's size, rewritten (its pixel data stays as it was).
inline void set_first_frame_size(std::vector<std::uint8_t>& bytes, std::size_t palette_entries,
                                 std::uint16_t width, std::uint16_t height) {
    const std::size_t descriptor = first_descriptor_offset(palette_entries);
    put_word(bytes, descriptor + 5, width);
    put_word(bytes, descriptor + 7, height);
}

// The same GIF without its global palette (and so, if no frame has a local
// one, without any palette at all).
inline std::vector<std::uint8_t> without_global_palette(std::vector<std::uint8_t> bytes,
                                                        std::size_t palette_entries) {
    bytes.at(10) &= 0x7F;
    bytes.erase(bytes.begin() + 13, bytes.begin() + 13 + 3 * palette_entries);
    return bytes;
}

}  // namespace veltra::gif_parser::testing
