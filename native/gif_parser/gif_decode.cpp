#include "gif_parser/gif_decode.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include <fmt/format.h>

namespace veltra::gif_parser {

std::size_t MemoryGifSource::read(std::span<std::uint8_t> out) {
    const std::size_t count = std::min(out.size(), bytes_.size() - position_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), count, out.begin());
    position_ += count;
    return count;
}

FileGifSource::FileGifSource() {
    file_.pubsetbuf(buffer_.data(), buffer_.size());
}

std::expected<void, std::string> FileGifSource::open(const std::filesystem::path& path) {
    errno = 0;
    if (file_.open(path, std::ios::in | std::ios::binary) == nullptr) {
        const int cause = errno;
        return std::unexpected(cause != 0 ? std::generic_category().message(cause)
                                          : std::string("the file could not be opened"));
    }
    return {};
}

std::size_t FileGifSource::read(std::span<std::uint8_t> out) {
    const auto count =
        file_.sgetn(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

bool FileGifSource::at_end() {
    return file_.sgetc() == std::filebuf::traits_type::eof();
}

namespace {

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

int read_from_source(GifFileType* gif, GifByteType* out, int length) {
    if (length <= 0) {
        return 0;
    }
    auto* source = static_cast<GifByteSource*>(gif->UserData);
    return static_cast<int>(source->read({out, static_cast<std::size_t>(length)}));
}

std::string giflib_cause(int code) {
    if (const char* text = GifErrorString(code)) {
        return text;
    }
    return code == 0 ? std::string("the GIF data ends too early")
                     : fmt::format("giflib error {}", code);
}

std::unexpected<std::string> frame_error(std::string_view cause) {
    return std::unexpected("读取GIF帧失败: " + std::string(cause));
}

std::unexpected<std::string> frame_error(const GifFileType& gif) {
    return frame_error(giflib_cause(gif.Error));
}

// What the graphic control block before an image says about it.
struct FrameControl {
    std::uint32_t delay_ms = 0;
    int transparent_index = NO_TRANSPARENT_COLOR;
};

// One frame as the decoder delivers it: position, size and RGBA pixels.
struct RawFrame {
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

std::expected<void, std::string> read_extension(GifFileType& gif, FrameControl& control) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(&gif, &code, &block) == GIF_ERROR) {
        return frame_error(gif);
    }
    GraphicsControlBlock gcb{};
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
        DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
        control.delay_ms = static_cast<std::uint32_t>(gcb.DelayTime) * 10u;
        control.transparent_index = gcb.TransparentColor;
    }
    while (block != nullptr) {
        if (DGifGetExtensionNext(&gif, &block) == GIF_ERROR) {
            return frame_error(gif);
        }
    }
    return {};
}

// The compressed data of an image without pixels, read past.
std::expected<void, std::string> skip_image_data(GifFileType& gif) {
    int code_size = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(&gif, &code_size, &block) == GIF_ERROR) {
        return frame_error(gif);
    }
    while (block != nullptr) {
        if (DGifGetCodeNext(&gif, &block) == GIF_ERROR) {
            return frame_error(gif);
        }
    }
    return {};
}

// Stored rows in the order an interlaced image sends them.
std::vector<std::uint32_t> row_order(std::uint32_t height, bool interlaced) {
    std::vector<std::uint32_t> rows;
    rows.reserve(height);
    if (!interlaced) {
        for (std::uint32_t row = 0; row < height; ++row) {
            rows.push_back(row);
        }
        return rows;
    }
    constexpr std::uint32_t starts[] = {0, 4, 2, 1};
    constexpr std::uint32_t steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (std::uint32_t row = starts[pass]; row < height; row += steps[pass]) {
            rows.push_back(row);
        }
    }
    return rows;
}

// Palette indices to RGBA; the transparent index, and an index the palette
// does not have, give transparent black.
void expand_row(std::span<const GifPixelType> indices, const ColorMapObject& palette,
                int transparent_index, std::uint8_t* out) {
    for (const GifPixelType index : indices) {
        if (index == transparent_index || index >= palette.ColorCount) {
            std::fill_n(out, 4, std::uint8_t{0});
        } else {
            const GifColorType& colour = palette.Colors[index];
            out[0] = colour.Red;
            out[1] = colour.Green;
            out[2] = colour.Blue;
            out[3] = 255;
        }
        out += 4;
    }
}

std::expected<RawFrame, std::string> read_frame(GifFileType& gif, const FrameControl& control) {
    if (DGifGetImageDesc(&gif) == GIF_ERROR) {
        return frame_error(gif);
    }
    const GifImageDesc& desc = gif.Image;
    RawFrame frame{static_cast<std::uint32_t>(desc.Left),
                   static_cast<std::uint32_t>(desc.Top),
                   static_cast<std::uint32_t>(desc.Width),
                   static_cast<std::uint32_t>(desc.Height),
                   {}};
    const std::size_t bytes = std::size_t{frame.width} * frame.height * 4;
    if (bytes > GIF_MEMORY_LIMIT) {
        return frame_error(
            fmt::format("a frame of {} × {} pixels needs {} bytes, over the limit "
                        "of {} bytes",
                        frame.width, frame.height, bytes, GIF_MEMORY_LIMIT));
    }
    const ColorMapObject* palette = desc.ColorMap != nullptr ? desc.ColorMap : gif.SColorMap;
    if (palette == nullptr) {
        return frame_error(giflib_cause(D_GIF_ERR_NO_COLOR_MAP));
    }
    if (bytes == 0) {
        if (auto skipped = skip_image_data(gif); !skipped) {
            return std::unexpected(skipped.error());
        }
        return frame;
    }
    frame.rgba.resize(bytes);
    std::vector<GifPixelType> line(frame.width);
    const std::size_t row_bytes = std::size_t{frame.width} * 4;
    for (const std::uint32_t row : row_order(frame.height, desc.Interlace)) {
        if (DGifGetLine(&gif, line.data(), static_cast<int>(line.size())) == GIF_ERROR) {
            return frame_error(gif);
        }
        expand_row(line, *palette, control.transparent_index, frame.rgba.data() + row * row_bytes);
    }
    return frame;
}

// Replaces canvas pixels by the frame's opaque ones; no blending, clipped to the screen.
void draw(const RawFrame& frame, Picture8& canvas) {
    for (std::uint32_t r = 0; r < frame.height; ++r) {
        const std::size_t y = std::size_t{frame.top} + r;
        if (y >= canvas.height) {
            break;
        }
        for (std::uint32_t c = 0; c < frame.width; ++c) {
            const std::size_t x = std::size_t{frame.left} + c;
            if (x >= canvas.width) {
                break;
            }
            const std::uint8_t* source = frame.rgba.data() + (std::size_t{r} * frame.width + c) * 4;
            if (source[3] == 0) {
                continue;
            }
            std::copy_n(source, 4, canvas.samples.data() + (y * canvas.width + x) * 4);
        }
    }
}

class FramePipeline {
  public:
    FramePipeline(GifFileType& gif, std::uint32_t width, std::uint32_t height)
        : gif_(gif), width_(width), height_(height) {}

    std::expected<void, std::string> add_frame() {
        if (auto ready = prepare_canvas(); !ready) {
            return ready;
        }
        auto frame = read_frame(gif_, control_);
        if (!frame) {
            return std::unexpected(std::move(frame.error()));
        }
        draw(*frame, canvas_);
        frames_.push_back(GifFrame{frames_.size(), control_.delay_ms, scaled_composite()});
        control_ = {};
        return {};
    }

    std::expected<void, std::string> add_extension() { return read_extension(gif_, control_); }

    std::vector<GifFrame> take_frames() { return std::move(frames_); }

  private:
    // The first canvas is the logical screen in transparent black.
    std::expected<void, std::string> prepare_canvas() {
        if (canvas_ready_) {
            return {};
        }
        const auto screen_width = static_cast<std::uint32_t>(gif_.SWidth);
        const auto screen_height = static_cast<std::uint32_t>(gif_.SHeight);
        const std::size_t bytes = std::size_t{screen_width} * screen_height * 4;
        if (bytes > GIF_MEMORY_LIMIT) {
            return frame_error(
                fmt::format("a logical screen of {} × {} pixels needs {} bytes, "
                            "over the limit of {} bytes",
                            screen_width, screen_height, bytes, GIF_MEMORY_LIMIT));
        }
        canvas_ = Picture8{screen_width, screen_height, 4, std::vector<std::uint8_t>(bytes, 0)};
        canvas_ready_ = true;
        return {};
    }

    ColourGrid scaled_composite() const {
        if (canvas_.width == width_ && canvas_.height == height_) {
            return picture_to_pixels(canvas_);
        }
        return picture_to_pixels(resample_to_size(canvas_, width_, height_));
    }

    GifFileType& gif_;
    std::uint32_t width_;
    std::uint32_t height_;
    Picture8 canvas_;
    bool canvas_ready_ = false;
    FrameControl control_;
    std::vector<GifFrame> frames_;
};

}  // namespace

std::expected<std::vector<GifFrame>, std::string> decode_gif_frames(GifByteSource& source,
                                                                    std::uint32_t width,
                                                                    std::uint32_t height) {
    int error = 0;
    const GifHandle gif(DGifOpen(&source, read_from_source, &error));
    if (!gif) {
        return std::unexpected("GIF解码失败: " + giflib_cause(error));
    }
    FramePipeline pipeline(*gif, width, height);
    // Data that simply stops between two records ends the animation as the trailer does.
    while (!source.at_end()) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
            return frame_error(*gif);
        }
        std::expected<void, std::string> step;
        if (type == TERMINATE_RECORD_TYPE) {
            break;
        } else if (type == EXTENSION_RECORD_TYPE) {
            step = pipeline.add_extension();
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            step = pipeline.add_frame();
        } else {
            return frame_error(giflib_cause(D_GIF_ERR_WRONG_RECORD));
        }
        if (!step) {
            return std::unexpected(std::move(step.error()));
        }
    }
    return pipeline.take_frames();
}

}  // namespace veltra::gif_parser
