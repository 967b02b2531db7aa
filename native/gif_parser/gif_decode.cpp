/*
 * Decodes an animated GIF through giflib, which pulls its bytes from a GifByteSource, and yields
 * one RGB grid of the requested size for each image in the file. decode_gif_frames walks the
 * records in order. Each extension record may set the FrameControl that the next image uses and
 * then clears. Each image is drawn with expand_row and draw_row over the RGBA canvas that holds
 * every earlier image, and the canvas is never cleared. The ChangedArea of that drawing lets
 * PartialResize redo only the part of the scaled picture that it reaches. GifBudget adds up
 * frames, output pixels and work, and the first limit passed ends the whole decode.
 */
#include "gif_parser/gif_decode.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "gif_parser/lanczos.hpp"

namespace veltra::gif_parser {

std::size_t MemoryGifSource::read(std::span<std::uint8_t> out) {
    // position_ never passes bytes_.size(), so the subtraction cannot wrap, and once all bytes are
    // read count is 0.
    const std::size_t count = std::min(out.size(), bytes_.size() - position_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), count, out.begin());
    position_ += count;
    return count;
}

FileGifSource::FileGifSource() {
    // The buffer is set before any file is opened. buffer_ is declared before file_, so the
    // filebuf is destroyed while its buffer still exists.
    file_.pubsetbuf(buffer_.data(), buffer_.size());
}

std::expected<void, std::string> FileGifSource::open(const std::filesystem::path& path) {
    // errno is cleared so that a value left over from an earlier call is not reported as this
    // failure. When the open fails without setting errno, the generic message is used instead.
    errno = 0;
    if (file_.open(path, std::ios::in | std::ios::binary) == nullptr) {
        const int cause = errno;
        return std::unexpected(cause != 0 ? std::generic_category().message(cause)
                                          : std::string("the file could not be opened"));
    }
    return {};
}

std::size_t FileGifSource::read(std::span<std::uint8_t> out) {
    // sgetn returns how many bytes it got. A short count tells giflib the data has ended, and any
    // non-positive result is reported as 0.
    const auto count =
        file_.sgetn(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

bool FileGifSource::at_end() {
    // sgetc looks at the next byte without taking it, so checking for the end does not disturb the
    // next read.
    return file_.sgetc() == std::filebuf::traits_type::eof();
}

namespace {

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        // The close result is discarded, because the handle is released here during cleanup.
        DGifCloseFile(gif, &ignored);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// This is the input callback giflib calls for every read. UserData is the source that
// decode_gif_frames passed to DGifOpen, and the returned count may be shorter than length at the
// end of the data.
int read_from_source(GifFileType* gif, GifByteType* out, int length) {
    if (length <= 0) {
        return 0;
    }
    auto* source = static_cast<GifByteSource*>(gif->UserData);
    return static_cast<int>(source->read({out, static_cast<std::size_t>(length)}));
}

std::string giflib_cause(int code) {
    // GifErrorString has text only for known codes. Without text, code 0 (no error recorded) means
    // the reads simply ran out of data; any other code is reported by its number.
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
    // The graphic control delay is stored in hundredths of a second, so a stored 7 becomes 70 ms.
    std::uint32_t delay_ms = 0;
    // Palette indices are never negative, so the giflib value NO_TRANSPARENT_COLOR (-1) matches no
    // pixel.
    int transparent_index = NO_TRANSPARENT_COLOR;
};

// Reads one whole extension record. Only a graphic control extension that DGifExtensionToGCB
// accepts changes control, and block[0] is the sub-block's length byte. Any other extension, or a
// control block that fails to parse, is read and dropped.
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
    // Every sub-block must be consumed until giflib returns null. Otherwise the next
    // DGifGetRecordType would start reading inside this extension.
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
    // Even a zero-area image carries its LZW data in the stream, and that data has to be passed
    // over before the next record.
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
    // These are the four GIF interlace passes. With height 10 the order is 0, 8 | 4 | 2, 6 | 1, 3,
    // 5, 7, 9, so every row appears exactly once.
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
        // An index past ColorCount would read outside Colors, so it is drawn transparent instead.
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

// The canvas pixels that a frame changed: columns x0 .. x1 - 1, rows y0 .. y1 - 1.
struct ChangedArea {
    // The area starts with x0 above x1, so empty() stays true until the first add. For example,
    // add(3, 5) then add(7, 2) gives columns 3..7 and rows 2..5, stored as x 3..8 and y 2..6.
    std::size_t x0 = SIZE_MAX;
    std::size_t y0 = SIZE_MAX;
    std::size_t x1 = 0;
    std::size_t y1 = 0;

    bool empty() const { return x1 <= x0 || y1 <= y0; }
    void add(std::size_t x, std::size_t y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x + 1);
        y1 = std::max(y1, y + 1);
    }
};

// Replaces canvas pixels by the row's opaque ones; no blending, clipped to the
// screen. Notes where a pixel took a new value.
void draw_row(const std::uint8_t* rgba, std::uint32_t count, std::size_t left, std::size_t y,
              Picture8& canvas, ChangedArea& changed) {
    // A row at Top + row beyond the screen is dropped whole. Columns break rather than continue,
    // because every later column lies further right.
    if (y >= canvas.height) {
        return;
    }
    for (std::uint32_t c = 0; c < count; ++c) {
        const std::size_t x = left + c;
        if (x >= canvas.width) {
            break;
        }
        const std::uint8_t* source = rgba + std::size_t{c} * 4;
        // A fully transparent pixel leaves the canvas alone, so the earlier composite shows
        // through it.
        if (source[3] == 0) {
            continue;
        }
        std::uint8_t* target = canvas.samples.data() + (y * canvas.width + x) * 4;
        // Only pixels that really change widen the area, so an image that repeats the canvas costs
        // no resize work.
        if (!std::equal(source, source + 4, target)) {
            std::copy_n(source, 4, target);
            changed.add(x, y);
        }
    }
}

// Keeps the composite's Lanczos-3 resize up to date by recomputing only what a
// frame's changed pixels reach: the vertical pass's values of the changed
// columns in the output rows whose taps cover a changed row, then those rows'
// output pixels whose taps cover a changed column. Every value is computed with
// the same weights in the same order as the whole-picture resize, so the result
// is that resize's, bit for bit.
class PartialResize {
  public:
    // columns_ holds height output rows of screen_width pixels × 4 channels of vertical-pass sums.
    PartialResize(std::uint32_t screen_width, std::uint32_t screen_height, std::uint32_t width,
                  std::uint32_t height)
        : vertical_(pass_weights(screen_height, height)),
          horizontal_(pass_weights(screen_width, width)),
          screen_width_(screen_width),
          // An all-zero canvas resizes to zeros: nothing to compute before the first frame.
          columns_(std::size_t{height} * screen_width * 4, 0.0f),
          out_{width, height, 4, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0)} {}

    // The multiply-adds that `update` will take for this area.
    std::uint64_t cost(const ChangedArea& area) const {
        // This counts the same loops as update. Each output row whose taps reach the changed rows
        // costs its taps × the changed width, plus the horizontal taps that reach the changed
        // columns, and all of it is multiplied by 4 channels. For example, 3 rows of 6 taps, 5
        // columns of 6 taps and a 10-column area give 4 × (18 × 10 + 3 × 30) = 1080.
        std::uint64_t vertical_taps = 0;
        std::uint64_t rows = 0;
        for (const Taps& taps : vertical_.taps) {
            if (taps.touches(area.y0, area.y1)) {
                vertical_taps += taps.count;
                ++rows;
            }
        }
        std::uint64_t horizontal_taps = 0;
        for (const Taps& taps : horizontal_.taps) {
            if (taps.touches(area.x0, area.x1)) {
                horizontal_taps += taps.count;
            }
        }
        return 4 * (vertical_taps * (area.x1 - area.x0) + rows * horizontal_taps);
    }

    void update(const Picture8& canvas, const ChangedArea& area) {
        // The canvas must already hold the new frame. For each affected output row, the changed
        // columns' vertical sums are rebuilt from zero over every tap row, changed or not, in tap
        // order. The other columns keep their sums, because their canvas pixels are unchanged. The
        // horizontal pass for a row then runs only after its vertical sums are current.
        const std::size_t span = (area.x1 - area.x0) * 4;
        for (std::size_t row = 0; row < vertical_.taps.size(); ++row) {
            const Taps& rows = vertical_.taps[row];
            if (!rows.touches(area.y0, area.y1)) {
                continue;
            }
            float* values = columns_.data() + (row * screen_width_ + area.x0) * 4;
            std::fill_n(values, span, 0.0f);
            for (std::size_t tap = 0; tap < rows.count; ++tap) {
                const float weight = vertical_.weights[rows.offset + tap];
                const std::uint8_t* input =
                    canvas.samples.data() + ((rows.first + tap) * screen_width_ + area.x0) * 4;
                for (std::size_t i = 0; i < span; ++i) {
                    values[i] += weight * static_cast<float>(input[i]);
                }
            }
            update_output_row(row, area);
        }
    }

    const Picture8& picture() const { return out_; }

  private:
    void update_output_row(std::size_t row, const ChangedArea& area) {
        // The whole row of sums is read, because a column's taps can reach past the changed
        // columns into sums that were kept from earlier frames.
        const float* values = columns_.data() + row * screen_width_ * 4;
        for (std::size_t column = 0; column < horizontal_.taps.size(); ++column) {
            const Taps& columns = horizontal_.taps[column];
            if (!columns.touches(area.x0, area.x1)) {
                continue;
            }
            std::array<float, 4> sums{};
            for (std::size_t tap = 0; tap < columns.count; ++tap) {
                const float weight = horizontal_.weights[columns.offset + tap];
                const float* pixel = values + (columns.first + tap) * 4;
                for (std::size_t channel = 0; channel < 4; ++channel) {
                    sums[channel] += weight * pixel[channel];
                }
            }
            std::uint8_t* target = out_.samples.data() + (row * out_.width + column) * 4;
            for (std::size_t channel = 0; channel < 4; ++channel) {
                target[channel] = to_byte_sample(sums[channel]);
            }
        }
    }

    PassWeights vertical_;
    PassWeights horizontal_;
    std::size_t screen_width_;
    std::vector<float> columns_;  // the vertical pass: height rows of screen-width pixels
    Picture8 out_;
};

// What one decode may spend, counted as it goes; the first thing beyond a
// limit ends the decode with its cause.
class GifBudget {
  public:
    std::expected<void, std::string> add_frame(std::uint64_t output_pixels) {
        // The counters grow before the checks, so the messages include this frame. At the default
        // 40 × 8 (320 pixels per frame), 4096 frames come to 1,310,720 pixels, so the frame limit
        // is reached first. At 64 × 64, the pixel limit of 2,097,152 is passed at frame 513.
        ++frames_;
        output_pixels_ += output_pixels;
        if (frames_ > GIF_MAX_FRAMES) {
            return frame_error(fmt::format("the GIF has more than {} frames", GIF_MAX_FRAMES));
        }
        if (output_pixels_ > GIF_MAX_OUTPUT_PIXELS) {
            return frame_error(
                fmt::format("{} frames of the requested size need more than {} pixels", frames_,
                            GIF_MAX_OUTPUT_PIXELS));
        }
        return {};
    }

    std::expected<void, std::string> add_work(std::uint64_t work) {
        // Decoding and resizing share one running total across all frames.
        work_ += work;
        if (work_ > GIF_WORK_BUDGET) {
            return frame_error(
                fmt::format("decoding and scaling {} frames takes more than the budget of {} "
                            "steps (frames × changed screen area)",
                            frames_, GIF_WORK_BUDGET));
        }
        return {};
    }

  private:
    std::uint64_t frames_ = 0;
    std::uint64_t output_pixels_ = 0;
    std::uint64_t work_ = 0;
};

// Keeps the state that lasts across records: the canvas, the optional resize, the budget, the
// pending control block and the finished frames. add_extension and add_frame are called in record
// order, and take_frames is called once at the end.
class FramePipeline {
  public:
    FramePipeline(GifFileType& gif, std::uint32_t width, std::uint32_t height)
        : gif_(gif), width_(width), height_(height) {}

    std::expected<void, std::string> add_frame() {
        // The logical screen is known from DGifOpen, so the canvas can be made before the first
        // image descriptor is read.
        if (auto ready = prepare_canvas(); !ready) {
            return ready;
        }
        // This reads the image's position, size, interlace flag and any local palette into
        // gif_.Image.
        if (DGifGetImageDesc(&gif_) == GIF_ERROR) {
            return frame_error(gif_);
        }
        if (auto counted = budget_.add_frame(std::uint64_t{width_} * height_); !counted) {
            return counted;
        }
        auto changed = draw_frame();
        if (!changed) {
            return std::unexpected(std::move(changed.error()));
        }
        if (auto scaled = rescale(*changed); !scaled) {
            return scaled;
        }
        // frame_index is the count of earlier images. The control block is cleared so that its
        // delay and transparency apply only to this image.
        frames_.push_back(GifFrame{frames_.size(), control_.delay_ms, scaled_composite()});
        control_ = {};
        return {};
    }

    std::expected<void, std::string> add_extension() { return read_extension(gif_, control_); }

    std::vector<GifFrame> take_frames() { return std::move(frames_); }

  private:
    // The first canvas is the logical screen in transparent black.
    std::expected<void, std::string> prepare_canvas() {
        // The canvas is made only for the first image. For example, a 5000 × 5000 screen needs
        // 100,000,000 bytes and is refused.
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
        if (needs_resize(screen_width, screen_height)) {
            // The state is height_ × screen width × 4 floats. At 8 rows and a 40,000-wide screen
            // that is 5,120,000 bytes, under the limit of 33,554,432.
            const std::size_t state = std::size_t{height_} * screen_width * 4 * sizeof(float);
            if (state > GIF_RESIZE_STATE_LIMIT) {
                return frame_error(
                    fmt::format("scaling a {} pixels wide screen to {} rows needs {} bytes, "
                                "over the limit of {} bytes",
                                screen_width, height_, state, GIF_RESIZE_STATE_LIMIT));
            }
            resize_.emplace(screen_width, screen_height, width_, height_);
        }
        canvas_ = Picture8{screen_width, screen_height, 4, std::vector<std::uint8_t>(bytes, 0)};
        canvas_ready_ = true;
        return {};
    }

    bool needs_resize(std::uint32_t screen_width, std::uint32_t screen_height) const {
        const bool same_size = screen_width == width_ && screen_height == height_;
        // When any side is 0 there is nothing to resize, and scaled_composite falls back to the
        // canvas or to black.
        const bool nothing_to_scale =
            screen_width == 0 || screen_height == 0 || width_ == 0 || height_ == 0;
        return !same_size && !nothing_to_scale;
    }

    // Decodes the image's rows straight onto the canvas.
    std::expected<ChangedArea, std::string> draw_frame() {
        const GifImageDesc& desc = gif_.Image;
        const auto width = static_cast<std::uint32_t>(desc.Width);
        const auto height = static_cast<std::uint32_t>(desc.Height);
        const std::size_t bytes = std::size_t{width} * height * 4;
        if (bytes > GIF_MEMORY_LIMIT) {
            return frame_error(
                fmt::format("a frame of {} × {} pixels needs {} bytes, over the limit "
                            "of {} bytes",
                            width, height, bytes, GIF_MEMORY_LIMIT));
        }
        // A local palette takes precedence over the global one. When neither exists, the frame
        // cannot be drawn.
        const ColorMapObject* palette = desc.ColorMap != nullptr ? desc.ColorMap : gif_.SColorMap;
        if (palette == nullptr) {
            return frame_error(giflib_cause(D_GIF_ERR_NO_COLOR_MAP));
        }
        ChangedArea changed;
        // A zero-area image changes nothing, so it costs no work and no resize.
        if (bytes == 0) {
            if (auto skipped = skip_image_data(gif_); !skipped) {
                return std::unexpected(skipped.error());
            }
            return changed;
        }
        // The work is charged before any row is decoded, so an image over budget is refused
        // without being read.
        if (auto counted = budget_.add_work(std::uint64_t{width} * height * DECODE_STEPS_PER_PIXEL);
            !counted) {
            return std::unexpected(counted.error());
        }
        std::vector<GifPixelType> line(width);
        std::vector<std::uint8_t> rgba(std::size_t{width} * 4);
        // DGifGetLine returns lines in stream order, and row_order maps each one to its stored row
        // before Left and Top place it on the screen.
        for (const std::uint32_t row : row_order(height, desc.Interlace)) {
            if (DGifGetLine(&gif_, line.data(), static_cast<int>(line.size())) == GIF_ERROR) {
                return frame_error(gif_);
            }
            expand_row(line, *palette, control_.transparent_index, rgba.data());
            draw_row(rgba.data(), width, static_cast<std::size_t>(desc.Left),
                     static_cast<std::size_t>(desc.Top) + row, canvas_, changed);
        }
        return changed;
    }

    std::expected<void, std::string> rescale(const ChangedArea& changed) {
        // Without a resize, or when no pixel changed, the scaled picture from the last frame is
        // still correct.
        if (!resize_ || changed.empty()) {
            return {};
        }
        if (auto counted = budget_.add_work(resize_->cost(changed)); !counted) {
            return counted;
        }
        resize_->update(canvas_, changed);
        return {};
    }

    ColourGrid scaled_composite() const {
        if (resize_) {
            return picture_to_pixels(resize_->picture());
        }
        // With no resize, the canvas is used as it is only when it already has the requested size.
        // Otherwise a side is 0, and the result is width_ × height_ black pixels, which is an
        // empty grid if a requested side is 0.
        if (canvas_.width == width_ && canvas_.height == height_) {
            return picture_to_pixels(canvas_);
        }
        return ColourGrid(std::size_t{width_} * height_, RgbPixel{0, 0, 0});
    }

    GifFileType& gif_;
    std::uint32_t width_;
    std::uint32_t height_;
    Picture8 canvas_;
    bool canvas_ready_ = false;
    std::optional<PartialResize> resize_;
    GifBudget budget_;
    FrameControl control_;
    std::vector<GifFrame> frames_;
};

}  // namespace

std::expected<std::vector<GifFrame>, std::string> decode_gif_frames(GifByteSource& source,
                                                                    std::uint32_t width,
                                                                    std::uint32_t height) {
    int error = 0;
    // DGifOpen already reads the header and logical screen through read_from_source. A failure
    // here is reported as a decoding failure rather than a frame failure.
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
            // Any record type other than the three known ones ends the decode.
            return frame_error(giflib_cause(D_GIF_ERR_WRONG_RECORD));
        }
        if (!step) {
            return std::unexpected(std::move(step.error()));
        }
    }
    // Frames are returned only when every record succeeded. A GIF without images gives an empty
    // list.
    return pipeline.take_frames();
}

}  // namespace veltra::gif_parser
