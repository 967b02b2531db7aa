#pragma once
// Still pictures: telling a path from encoded data, recognising a picture's
// format and decoding it in its own sample format.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gif_parser/picture.hpp"

namespace veltra::gif_parser {

// The most one decoded picture may take, whatever its data.
inline constexpr std::size_t PICTURE_MEMORY_LIMIT = std::size_t{512} * 1024 * 1024;
// The most pixels a picture may declare: above the photographs of today's cameras.
inline constexpr std::size_t PICTURE_MAX_PIXELS = 100'000'000;
// What a picture may take decoded is bound by its data's size: any picture of up
// to PICTURE_SMALL_DATA_BOUND bytes, more only when the data holds at least one
// byte per PICTURE_BYTES_PER_DATA_BYTE decoded bytes (photographs hold far more).
inline constexpr std::size_t PICTURE_SMALL_DATA_BOUND = std::size_t{24} << 20;
inline constexpr std::size_t PICTURE_BYTES_PER_DATA_BYTE = 256;

// The most bytes a picture of `encoded_bytes` bytes of data may take decoded.
std::size_t picture_memory_bound(std::size_t encoded_bytes);

// Likewise the resize's multiply-adds: any resize of up to PICTURE_SMALL_DATA_WORK,
// more only for PICTURE_WORK_PER_DATA_BYTE per byte of data (a photograph's
// downscale to the lamp takes a few per byte).
inline constexpr std::uint64_t PICTURE_SMALL_DATA_WORK = 300'000'000;
inline constexpr std::uint64_t PICTURE_WORK_PER_DATA_BYTE = 128;

enum class PictureFormat { Png, Jpeg, Gif, Bmp, Psd, Hdr, Pnm, Pic, Tga };

// True when `image_path` is to be read as a path: shorter than 11 bytes; not
// starting with "data:image/" and at most 100 bytes; or longer and naming
// something that exists. Otherwise it holds encoded data.
bool image_source_is_path(std::string_view image_path);

// The base64 text of encoded data: after the first comma up to the next one
// (a data URL's payload), or the whole text when it has no comma.
std::string_view base64_payload(std::string_view image_path);

// The format that a file name's extension names (case does not matter).
std::optional<PictureFormat> format_from_extension(const std::filesystem::path& path);

// The format told by the leading signature bytes; TGA has none.
std::optional<PictureFormat> format_from_signature(std::span<const std::uint8_t> bytes);

// The picture in `bytes`, 8-bit, 16-bit or floating point as it is stored, with
// its own channel count; the error is the decoder's description.
std::expected<Picture, std::string> decode_picture(std::span<const std::uint8_t> bytes);

}  // namespace veltra::gif_parser
