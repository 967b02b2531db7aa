#pragma once
// The frame pipeline of an animated GIF: each frame drawn over the composite of
// all earlier frames, scaled to the requested size and read as RGB pixels.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "gif_parser/picture.hpp"

namespace veltra::gif_parser {

// The most a frame (or the composite canvas) may take as RGBA bytes.
inline constexpr std::size_t GIF_MEMORY_LIMIT = 50'000'000;
inline constexpr std::size_t GIF_READ_BUFFER_SIZE = 8192;

// What one decode may spend, so that it ends within about a second: it runs on
// the thread that serves every synchronous command. Work counts each decoded
// frame pixel as DECODE_STEPS_PER_PIXEL steps plus every multiply-add of the
// resize, which only recomputes what a frame's changed pixels reach.
inline constexpr std::uint64_t GIF_MAX_FRAMES = 4096;
inline constexpr std::uint64_t GIF_MAX_OUTPUT_PIXELS = std::uint64_t{1}
                                                       << 21;  // frames × width × height
inline constexpr std::uint64_t DECODE_STEPS_PER_PIXEL = 8;
inline constexpr std::uint64_t GIF_WORK_BUDGET = 500'000'000;
// The resize's state: the requested height × the screen's width × 4 floats.
inline constexpr std::size_t GIF_RESIZE_STATE_LIMIT = std::size_t{32} << 20;

struct GifFrame {
    std::uint64_t frame_index = 0;  // position among the file's images, from 0
    std::uint32_t delay_ms = 0;     // the frame's delay × 10; 0 without a control block
    ColourGrid pixels;              // the composite, width × height

    template <class V>
    void visit_fields(V&& visit) const {
        visit("frame_index", frame_index);
        visit("delay_ms", delay_ms);
        visit("pixels", pixels);
    }

    bool operator==(const GifFrame&) const = default;
};

// Where the decoder reads the GIF from.
class GifByteSource {
  public:
    virtual ~GifByteSource() = default;
    // Up to `out.size()` bytes; fewer only at the end of the data.
    virtual std::size_t read(std::span<std::uint8_t> out) = 0;
    // True when no byte is left.
    virtual bool at_end() = 0;
};

class MemoryGifSource final : public GifByteSource {
  public:
    explicit MemoryGifSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t read(std::span<std::uint8_t> out) override;
    bool at_end() override { return position_ == bytes_.size(); }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// An opened file read through a buffer of GIF_READ_BUFFER_SIZE bytes.
class FileGifSource final : public GifByteSource {
  public:
    FileGifSource();
    FileGifSource(const FileGifSource&) = delete;
    FileGifSource& operator=(const FileGifSource&) = delete;

    // The operating system's description of the failure, if it fails.
    std::expected<void, std::string> open(const std::filesystem::path& path);
    std::size_t read(std::span<std::uint8_t> out) override;
    bool at_end() override;

  private:
    std::array<char, GIF_READ_BUFFER_SIZE> buffer_{};
    std::filebuf file_;
};

// Every frame of the GIF in `source`, composited and scaled to width × height.
// Errors: "GIF解码失败: " (no GIF header or logical screen) or "读取GIF帧失败: "
// (a frame that cannot be decoded, exceeds GIF_MEMORY_LIMIT or the budget
// above), with the cause.
std::expected<std::vector<GifFrame>, std::string> decode_gif_frames(GifByteSource& source,
                                                                    std::uint32_t width,
                                                                    std::uint32_t height);

}  // namespace veltra::gif_parser
