/*
 * Reads a still picture from a file path or from base64 data and decodes it with stb_image into
 * 8-bit, 16-bit or floating-point samples. parse_image picks the source with image_source_is_path.
 * A path must have a known extension, and its signature must agree with that extension. Data needs
 * only a known signature. Both sources then pass decode_picture's size bound before any pixels are
 * allocated, and resize_refusal's work bound before resampling. The result is resampled to the
 * target size and turned into an RGB grid. All errors come back as text, never as exceptions.
 */
#include "gif_parser/image_decode.hpp"

#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "gif_parser/base64.hpp"
#include "gif_parser/gif_parser.hpp"
#include "gif_parser/lanczos.hpp"
#include "gif_parser/stb_guard.hpp"
#include "gif_parser/utf8_path.hpp"

namespace veltra::gif_parser {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Also sets the short-text threshold in image_source_is_path: any text shorter than these 11 bytes
// is read as a path.
constexpr std::string_view data_url_prefix = "data:image/";

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view signature,
                 std::size_t offset = 0) {
    // Too few bytes to hold the signature at `offset` means no match, so short data is never read
    // past its end.
    if (bytes.size() < offset + signature.size()) {
        return false;
    }
    return std::equal(signature.begin(), signature.end(), bytes.begin() + offset,
                      [](char expected, std::uint8_t byte) {
                          return static_cast<std::uint8_t>(expected) == byte;
                      });
}

std::string_view format_name(PictureFormat format) {
    // Indexed by the enum's value, so the order here must follow PictureFormat's declaration.
    constexpr std::array<std::string_view, 9> names = {"PNG", "JPEG", "GIF", "BMP", "PSD",
                                                       "HDR", "PNM",  "PIC", "TGA"};
    return names[static_cast<std::size_t>(format)];
}

std::string lower_ascii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string os_error(int cause) {
    // An errno of 0 means the stream failed without saying why, so a fixed text is used rather
    // than the "success" message.
    return cause != 0 ? std::generic_category().message(cause)
                      : std::string("the file could not be read");
}

// Only a regular file is read: a FIFO or a device could block the command
// thread or never end.
std::expected<Bytes, std::string> read_file(const std::filesystem::path& path) {
    std::error_code error;
    // std::filesystem::status follows symbolic links, so a link is judged by what it points to.
    const auto status = std::filesystem::status(path, error);
    if (error) {
        return std::unexpected(error.message());
    }
    if (std::filesystem::is_directory(status)) {
        return std::unexpected(std::make_error_code(std::errc::is_a_directory).message());
    }
    if (!std::filesystem::is_regular_file(status)) {
        return std::unexpected(std::string("the path names no regular file"));
    }
    const auto size = std::filesystem::file_size(path, error);
    // When the size query itself fails this early check is skipped; the check inside the read loop
    // still bounds the total.
    if (!error && size > static_cast<std::uintmax_t>(INT_MAX)) {
        return std::unexpected(std::string("the file is too large to decode as a picture"));
    }
    std::filebuf file;
    // Cleared so that a failed open reports its own cause, not one left over from an earlier call.
    errno = 0;
    if (file.open(path, std::ios::in | std::ios::binary) == nullptr) {
        return std::unexpected(os_error(errno));
    }
    Bytes bytes;
    std::array<char, 65536> chunk{};
    for (;;) {
        const auto count = file.sgetn(chunk.data(), chunk.size());
        if (count <= 0) {
            break;
        }
        // stb_image takes the data length as an int, so the sum is checked before each append and
        // not afterwards.
        if (bytes.size() + static_cast<std::size_t>(count) > static_cast<std::size_t>(INT_MAX)) {
            return std::unexpected(std::string("the file is too large to decode as a picture"));
        }
        bytes.insert(bytes.end(), chunk.data(), chunk.data() + count);
    }
    return bytes;
}

// Lets unique_ptr hand stb's buffers back to stb's own allocator.
struct StbFree {
    void operator()(void* pixels) const { stbi_image_free(pixels); }
};

template <class Sample>
using StbPixels = std::unique_ptr<Sample[], StbFree>;

// Some stb_image releases hand 16-bit PNM samples over in file (big-endian)
// byte order; one tiny picture tells whether this one does.
bool deep_pnm_comes_byte_swapped() {
    // Worked out once, on the first call, and reused after that; if the probe cannot be decoded,
    // the result is false and no swap is ever made.
    static const bool swapped = [] {
        constexpr std::uint8_t probe[] = {'P', '5', '\n', '1', ' ',  '1',  '\n', '6',
                                          '5', '5', '3',  '5', '\n', 0x01, 0x02};
        int width = 0;
        int height = 0;
        int channels = 0;
        const StbPixels<std::uint16_t> sample(
            stbi_load_16_from_memory(probe, sizeof probe, &width, &height, &channels, 0));
        return sample && sample[0] == 0x0201;
    }();
    return swapped;
}

void swap_bytes(Picture16& picture) {
    for (std::uint16_t& sample : picture.samples) {
        // Exchanges the two bytes of each sample, e.g. 0x0201 becomes 0x0102.
        sample = static_cast<std::uint16_t>(sample << 8 | sample >> 8);
    }
}

template <class Sample, class Load>
std::expected<Picture, std::string> load_with(std::span<const std::uint8_t> bytes, Load load) {
    int width = 0;
    int height = 0;
    int channels = 0;
    const StbPixels<Sample> pixels(
        load(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 0));
    if (!pixels) {
        return std::unexpected(std::string(stbi_failure_reason()));
    }
    BasicPicture<Sample> picture{static_cast<std::uint32_t>(width),
                                 static_cast<std::uint32_t>(height),
                                 static_cast<std::uint32_t>(channels),
                                 {}};
    // Copies width × height × channels samples into the vector; the stb buffer is freed when
    // `pixels` goes out of scope.
    picture.samples.assign(pixels.get(), pixels.get() + picture.pixel_count() * picture.channels);
    return picture;
}

// A picture may declare no more than its data can reasonably hold: tiny files
// declaring huge pictures would otherwise take gigabytes and seconds.
std::optional<std::string> declared_size_refusal(std::size_t encoded_bytes, int width, int height,
                                                 std::size_t pixel_bytes) {
    // Widened before multiplying so that two large int dimensions cannot overflow an int.
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    if (pixels > PICTURE_MAX_PIXELS) {
        return fmt::format("a picture of {} × {} pixels is larger than the bound of {} pixels",
                           width, height, PICTURE_MAX_PIXELS);
    }
    // For example, 10000 × 10000 RGBA 8-bit needs 400,000,000 bytes; with 1 MiB of data the bound
    // is 256 MiB, so this picture is refused.
    const std::size_t needed = pixels * pixel_bytes;
    const std::size_t allowed = picture_memory_bound(encoded_bytes);
    if (needed > allowed) {
        return fmt::format(
            "a picture of {} × {} pixels needs {} bytes, over the bound of {} bytes for {} "
            "bytes of data ({} bytes at least, {} per byte of data, {} at most)",
            width, height, needed, allowed, encoded_bytes, PICTURE_SMALL_DATA_BOUND,
            PICTURE_BYTES_PER_DATA_BYTE, PICTURE_MEMORY_LIMIT);
    }
    return std::nullopt;
}

std::unexpected<std::string> cannot_open_image(std::string_view cause,
                                               std::string_view image_path) {
    return std::unexpected("无法打开图像文件: " + std::string(cause) +
                           " (路径: " + std::string(image_path) + ")");
}

std::unexpected<std::string> cannot_load_from_memory(std::string_view cause) {
    return std::unexpected("从内存加载图片失败: " + std::string(cause));
}

// The path form: the file's format is the one its extension names.
// Why the resize of this picture to width × height is refused, if it is.
std::optional<std::string> resize_refusal(const Picture& picture, std::size_t encoded_bytes,
                                          std::uint32_t width, std::uint32_t height) {
    // Reads the dimensions from whichever sample type the variant holds.
    const auto [source_width, source_height, channels] = std::visit(
        [](const auto& typed) {
            return std::array<std::uint32_t, 3>{typed.width, typed.height, typed.channels};
        },
        picture);
    const std::uint64_t work = resize_work(source_width, source_height, channels, width, height);
    // With 1 MiB of data, 128 steps per byte gives about 134 million steps, so the 300 million
    // floor applies. Only data above about 2.3 MB raises the bound.
    const std::uint64_t allowed = std::max(
        PICTURE_SMALL_DATA_WORK, std::uint64_t{encoded_bytes} * PICTURE_WORK_PER_DATA_BYTE);
    if (work <= allowed) {
        return std::nullopt;
    }
    return fmt::format(
        "scaling a picture of {} × {} pixels to {} × {} takes {} steps, over the bound of {} "
        "for {} bytes of data",
        source_width, source_height, width, height, work, allowed, encoded_bytes);
}

std::expected<Picture, std::string> picture_from_file(std::string_view image_path,
                                                      std::uint32_t width, std::uint32_t height) {
    // The checks run from cheapest to costliest: path, extension, reading, signature, decode,
    // resize bound.
    const auto path = path_from_utf8(image_path);
    if (!path) {
        return cannot_open_image("the text is no valid path", image_path);
    }
    const auto format = format_from_extension(*path);
    if (!format) {
        return cannot_open_image("the file name's extension names no known picture format",
                                 image_path);
    }
    const auto bytes = read_file(*path);
    if (!bytes) {
        return cannot_open_image(bytes.error(), image_path);
    }
    // TGA has no signature of its own: a file named .tga must not carry another's.
    const auto signature = format_from_signature(*bytes);
    // A PNG renamed to .jpg fails with "holds no JPEG picture". A .tga file is refused whenever it
    // starts with any known signature.
    const bool holds_format = *format == PictureFormat::Tga
                                  ? !signature.has_value()
                                  : signature.has_value() && *signature == *format;
    if (!holds_format) {
        return cannot_open_image(fmt::format("the file holds no {} picture", format_name(*format)),
                                 image_path);
    }
    auto picture = decode_picture(*bytes);
    if (!picture) {
        return cannot_open_image(picture.error(), image_path);
    }
    // The resize is judged against the file's encoded size, so a small file cannot demand a large
    // amount of resampling.
    if (auto refused = resize_refusal(*picture, bytes->size(), width, height)) {
        return cannot_open_image(*refused, image_path);
    }
    return picture;
}

// The encoded form: base64, then a picture recognised by its signature.
std::expected<Picture, std::string> picture_from_data(std::string_view image_path,
                                                      std::uint32_t width, std::uint32_t height) {
    // For a data URL only the payload between the commas is decoded; the "data:image/...;base64"
    // header is ignored.
    const auto bytes = decode_base64(base64_payload(image_path));
    if (!bytes) {
        return std::unexpected("Base64 解码失败: " + bytes.error());
    }
    if (bytes->empty()) {
        return cannot_load_from_memory("there is no picture data");
    }
    // TGA has no signature, so TGA sent as data is always refused here.
    if (!format_from_signature(*bytes)) {
        return cannot_load_from_memory("the data starts with no known picture signature");
    }
    auto picture = decode_picture(*bytes);
    if (!picture) {
        return cannot_load_from_memory(picture.error());
    }
    if (auto refused = resize_refusal(*picture, bytes->size(), width, height)) {
        return cannot_load_from_memory(*refused);
    }
    return picture;
}

}  // namespace

bool image_source_is_path(std::string_view image_path) {
    // For example, "a.png" is shorter than the prefix and is a path without further checks.
    if (image_path.size() < data_url_prefix.size()) {
        return true;
    }
    if (image_path.starts_with(data_url_prefix)) {
        return false;
    }
    // Text that does not start with the prefix and has at most 100 bytes is taken as a path
    // without touching the disk.
    if (image_path.size() <= 100) {
        return true;
    }
    const auto path = path_from_utf8(image_path);
    // Longer text that is not a valid path can only be data.
    if (!path) {
        return false;
    }
    std::error_code error;
    // A status error yields a "not found" status, so anything unreadable is treated as data.
    return std::filesystem::exists(std::filesystem::status(*path, error));
}

std::size_t picture_memory_bound(std::size_t encoded_bytes) {
    // Checked by division before multiplying so the product cannot overflow: 4 MiB × 256 would be
    // 1 GiB and is capped at 512 MiB.
    const std::size_t scaled = encoded_bytes > PICTURE_MEMORY_LIMIT / PICTURE_BYTES_PER_DATA_BYTE
                                   ? PICTURE_MEMORY_LIMIT
                                   : encoded_bytes * PICTURE_BYTES_PER_DATA_BYTE;
    // Small data is raised to the 24 MiB floor: 1000 bytes gives 256,000, which becomes 24 MiB.
    return std::clamp(scaled, PICTURE_SMALL_DATA_BOUND, PICTURE_MEMORY_LIMIT);
}

std::string_view base64_payload(std::string_view image_path) {
    const std::size_t comma = image_path.find(',');
    if (comma == std::string_view::npos) {
        return image_path;
    }
    const std::string_view rest = image_path.substr(comma + 1);
    // "data:image/png;base64,AAAA" gives "AAAA"; any further comma and what follows it are
    // dropped.
    return rest.substr(0, rest.find(','));
}

std::optional<PictureFormat> format_from_extension(const std::filesystem::path& path) {
    // Lower-cased so that ".PNG" and ".png" match; a name without an extension gives "" and
    // matches no entry.
    const std::string extension = lower_ascii(utf8_of(path.extension()));
    struct Entry {
        std::string_view extension;
        PictureFormat format;
    };
    constexpr std::array<Entry, 14> table = {{
        {".png", PictureFormat::Png},
        {".jpg", PictureFormat::Jpeg},
        {".jpeg", PictureFormat::Jpeg},
        {".jpe", PictureFormat::Jpeg},
        {".jfif", PictureFormat::Jpeg},
        {".gif", PictureFormat::Gif},
        {".bmp", PictureFormat::Bmp},
        {".psd", PictureFormat::Psd},
        {".hdr", PictureFormat::Hdr},
        {".pnm", PictureFormat::Pnm},
        {".ppm", PictureFormat::Pnm},
        {".pgm", PictureFormat::Pnm},
        {".pic", PictureFormat::Pic},
        {".tga", PictureFormat::Tga},
    }};
    for (const Entry& entry : table) {
        if (entry.extension == extension) {
            return entry.format;
        }
    }
    return std::nullopt;
}

std::optional<PictureFormat> format_from_signature(std::span<const std::uint8_t> bytes) {
    // Each signature is tested at offset 0, and the first match wins; no two signatures here
    // overlap.
    if (starts_with(bytes, "\x89PNG\r\n\x1A\n")) {
        return PictureFormat::Png;
    }
    if (starts_with(bytes, "\xFF\xD8\xFF")) {
        return PictureFormat::Jpeg;
    }
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) {
        return PictureFormat::Gif;
    }
    if (starts_with(bytes, "BM")) {
        return PictureFormat::Bmp;
    }
    if (starts_with(bytes, "8BPS")) {
        return PictureFormat::Psd;
    }
    if (starts_with(bytes, "#?RADIANCE\n") || starts_with(bytes, "#?RGBE\n")) {
        return PictureFormat::Hdr;
    }
    if (starts_with(bytes, "P5") || starts_with(bytes, "P6")) {
        return PictureFormat::Pnm;
    }
    // PIC needs both its leading magic bytes and "PICT" at offset 88, so data shorter than 92
    // bytes is never PIC.
    if (starts_with(bytes, "\x53\x80\xF6\x34") && starts_with(bytes, "PICT", 88)) {
        return PictureFormat::Pic;
    }
    return std::nullopt;
}

std::expected<Picture, std::string> decode_picture(std::span<const std::uint8_t> bytes) {
    // Repeated here because the data source reaches this function without the file reader's size
    // check.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::unexpected(std::string("the picture data is too large to decode"));
    }
    if (auto hazard = stb_input_hazard(bytes)) {
        return std::unexpected(std::move(*hazard));
    }
    const int length = static_cast<int>(bytes.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    // Only the header is read, so the size bound can refuse a picture before its pixels are
    // allocated.
    if (stbi_info_from_memory(bytes.data(), length, &width, &height, &channels) == 0) {
        return std::unexpected(std::string(stbi_failure_reason()));
    }
    // HDR is tested first and excludes 16-bit, so each picture falls into exactly one of the three
    // sample sizes.
    const bool hdr = stbi_is_hdr_from_memory(bytes.data(), length) != 0;
    const bool deep = !hdr && stbi_is_16_bit_from_memory(bytes.data(), length) != 0;
    const std::size_t sample_size = hdr ? sizeof(float) : deep ? sizeof(std::uint16_t) : 1;
    if (auto refused = declared_size_refusal(bytes.size(), width, height,
                                             std::max(channels, 1) * sample_size)) {
        return std::unexpected(std::move(*refused));
    }
    if (hdr) {
        return load_with<float>(bytes, stbi_loadf_from_memory);
    }
    if (deep) {
        auto picture = load_with<std::uint16_t>(bytes, stbi_load_16_from_memory);
        // Only PNM samples are swapped; other 16-bit formats are used as stb returns them.
        if (picture && format_from_signature(bytes) == PictureFormat::Pnm &&
            deep_pnm_comes_byte_swapped()) {
            swap_bytes(std::get<Picture16>(*picture));
        }
        return picture;
    }
    return load_with<std::uint8_t>(bytes, stbi_load_from_memory);
}

std::expected<ColourGrid, std::string> parse_image(std::string_view image_path, Size width,
                                                   Size height) {
    // Without a requested size the picture is fitted to the default 40 × 8 matrix.
    const std::uint32_t target_width = width.value_or(DEFAULT_MATRIX_WIDTH);
    const std::uint32_t target_height = height.value_or(DEFAULT_MATRIX_HEIGHT);
    const auto picture = image_source_is_path(image_path)
                             ? picture_from_file(image_path, target_width, target_height)
                             : picture_from_data(image_path, target_width, target_height);
    if (!picture) {
        return std::unexpected(picture.error());
    }
    // Resampling runs in the picture's own sample format, and only then are samples reduced to
    // 8-bit RGB.
    return picture_to_pixels(resample_to_size(*picture, target_width, target_height));
}

}  // namespace veltra::gif_parser
