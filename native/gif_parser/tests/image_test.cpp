// `parse_image`: when its text is a path and when encoded data, the formats
// read, the scaling to the lamp's size, and every error text.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "gif_parser/gif_parser.hpp"
#include "gif_parser/image_decode.hpp"
#include "gif_parser/tests/gif_builder.hpp"
#include "gif_parser/tests/picture_files.hpp"
#include "gif_parser/tests/temp_folder.hpp"
#include "gif_parser/utf8_path.hpp"

namespace veltra::gif_parser {
namespace {

using testing::base64_of;
using testing::Bytes;

// This prefix marks text as encoded data regardless of its length, as
// ImageSource.PathOrEncodedData shows.
constexpr std::string_view data_url = "data:image/png;base64,";

// width × height RGB samples that differ from pixel to pixel.
Bytes varied_rgb(int width, int height) {
    Bytes samples;
    // The byte casts wrap modulo 256. For example, i = 40 gives {280 mod 256, 255 − 120, 525 mod
    // 256} = {24, 135, 13}, so neighbouring pixels differ.
    for (int i = 0; i < width * height; ++i) {
        samples.insert(samples.end(),
                       {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i * 3),
                        static_cast<std::uint8_t>(i * 13 + 5)});
    }
    return samples;
}

ColourGrid grid_of_rgb(const Bytes& samples) {
    ColourGrid grid;
    // The `i + 2 < size` test drops a trailing partial group, so 7 bytes give 2 pixels.
    for (std::size_t i = 0; i + 2 < samples.size(); i += 3) {
        grid.push_back({samples[i], samples[i + 1], samples[i + 2]});
    }
    return grid;
}

// When both sizes are left at Size{}, the tests below get a 40 × 8 result. A 40 × 8 picture comes
// back unchanged, and a 400 × 80 picture is scaled to 320 pixels.
std::expected<ColourGrid, std::string> parse(const std::string& image_path, Size width = {},
                                             Size height = {}) {
    return parse_image(image_path, width, height);
}

class ImageFiles : public ::testing::Test {
  protected:
    // The name is taken as UTF-8, placed under the temporary folder, and returned as UTF-8 text,
    // which is the form parse_image receives.
    std::string write(const std::string& name, const Bytes& bytes) const {
        const auto path = temp_.path() / path_from_utf8(name).value();
        testing::write_file(path, bytes);
        return utf8_of(path);
    }

    testing::TempFolder temp_;
};

TEST(ImageSource, PathOrEncodedData) {
    struct Case {
        std::string text;
        bool is_path;
    };
    // Text counts as data when it starts with the case-sensitive "data:image/" prefix, or when it
    // is longer than 100 characters and names no existing file. 100 'A's stay a path, and 101
    // become data. The text/plain case is data only because 23 + 90 = 113 characters exceeds 100.
    const std::vector<Case> cases = {
        {"", true},
        {"data:image", true},  // shorter than the prefix
        {"data:image/png;base64,AAAA", false},
        {"data:image/", false},
        {"DATA:image/png;base64,AAAA", true},  // the prefix is case-sensitive
        {std::string(100, 'A'), true},
        {std::string(101, 'A'), false},  // long, and no such file
        {"data:text/plain;base64," + std::string(90, 'A'), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(image_source_is_path(c.text), c.is_path) << c.text;
    }
}

TEST(ImageSource, TheBase64IsTheTextAfterTheFirstComma) {
    // With no comma, the whole text is the payload. With several commas, only the text up to the
    // second comma is kept.
    EXPECT_EQ(base64_payload("AAAA"), "AAAA");
    EXPECT_EQ(base64_payload("data:image/png;base64,QUJD"), "QUJD");
    EXPECT_EQ(base64_payload("data:image/png;base64,QUJD,more,and more"), "QUJD");
    EXPECT_EQ(base64_payload("data:image/png;base64,"), "");
}

TEST(ParseImage, EncodedDataIsDecodedAtItsOwnSizeUnchanged) {
    // 40 × 8 equals the default target, so no scaling happens. The base64 must exceed 100
    // characters so that the bare form is also taken as data.
    const Bytes samples = varied_rgb(40, 8);
    const std::string base64 = base64_of(testing::png_of(40, 8, 3, samples));
    ASSERT_GT(base64.size(), 100u);
    for (const std::string& text : {std::string(data_url) + base64, base64,
                                    std::string(data_url) + base64 + ",ignored,too"}) {
        const auto pixels = parse(text);
        ASSERT_TRUE(pixels.has_value()) << pixels.error();
        EXPECT_EQ(*pixels, grid_of_rgb(samples));
    }
}

TEST(ParseImage, ShortBareBase64IsTakenAsAPath) {
    // The encoding of a 1 × 1 PNG is at most 100 characters, so it is tried as a file path. The
    // error ends with that text quoted as the path.
    const std::string base64 = base64_of(testing::png_of(1, 1, 3, {1, 2, 3}));
    ASSERT_LE(base64.size(), 100u);
    const std::string error = parse(base64).error();
    EXPECT_TRUE(error.starts_with("无法打开图像文件: ")) << error;
    EXPECT_TRUE(error.ends_with(" (路径: " + base64 + ")")) << error;
}

TEST(ParseImage, ALongPathThatDoesNotExistIsTakenAsBase64) {
    // 26 + 80 + 4 = 110 characters and no such file exists, so the text is decoded as base64, and
    // that decoding fails.
    const std::string path = "C:\\Users\\someone\\Pictures\\" + std::string(80, 'x') + ".png";
    const std::string error = parse(path).error();
    EXPECT_TRUE(error.starts_with("Base64 解码失败: ")) << error;
}

TEST_F(ImageFiles, ALongPathThatExistsIsReadAsAFile) {
    const Bytes samples = varied_rgb(40, 8);
    // The path exceeds 100 characters, but the file exists, so it is read as a file rather than
    // decoded.
    const std::string path = write(std::string(60, 'd') + "/" + std::string(60, 'e') + "/p.png",
                                   testing::png_of(40, 8, 3, samples));
    ASSERT_GT(path.size(), 100u);
    const auto pixels = parse(path);
    ASSERT_TRUE(pixels.has_value()) << pixels.error();
    EXPECT_EQ(*pixels, grid_of_rgb(samples));
}

TEST_F(ImageFiles, NamesOutsideAsciiAreReadAsUtf8) {
    const std::string path = write("图片/照片.png", testing::png_of(1, 1, 3, {7, 8, 9}));
    const auto pixels = parse(path, 1, 1);
    ASSERT_TRUE(pixels.has_value()) << pixels.error();
    EXPECT_EQ(*pixels, (ColourGrid{{7, 8, 9}}));
}

TEST_F(ImageFiles, FormatsReadFromFilesByTheirExtension) {
    struct Case {
        std::string name;
        Bytes bytes;
        ColourGrid pixels;  // a row of this many pixels
    };
    // The extension picks the decoder whatever its case, as "grey.PNG" shows. Grey expands to
    // equal R, G and B, and alpha is dropped. 16-bit samples shrink: 32896 becomes 128 and 257
    // becomes 1. In the GIF, indices {1, 0} select the palette's second entry and then its first.
    const std::vector<Case> cases = {
        {"grey.PNG",
         testing::png_of(4, 1, 1, {0, 60, 120, 250}),
         {{0, 0, 0}, {60, 60, 60}, {120, 120, 120}, {250, 250, 250}}},
        {"grey-alpha.png",
         testing::png_of(2, 1, 2, {30, 255, 200, 0}),
         {{30, 30, 30}, {200, 200, 200}}},
        {"picture.bmp",
         testing::bmp_of(2, 1, 3, {255, 0, 0, 0, 0, 255}),
         {{255, 0, 0}, {0, 0, 255}}},
        {"picture.tga", testing::tga_of(2, 1, 3, {1, 2, 3, 4, 5, 6}), {{1, 2, 3}, {4, 5, 6}}},
        {"deep.ppm",
         testing::ppm16_of(2, 1, {65535, 32896, 0, 257, 128, 65535}),
         {{255, 128, 0}, {1, 0, 255}}},
        {"first-frame.gif",
         testing::encode_gif({2, 1, {{9, 8, 7}, {6, 5, 4}}, {testing::frame_of(2, 1, {1, 0})}}),
         {{6, 5, 4}, {9, 8, 7}}},
    };
    for (const Case& c : cases) {
        const auto width = static_cast<std::uint32_t>(c.pixels.size());
        // The width comes from the expected pixel count and the height is 1, so the requested size
        // equals the picture's size and no resampling alters the values.
        const auto pixels = parse(write(c.name, c.bytes), width, 1);
        ASSERT_TRUE(pixels.has_value()) << c.name << ": " << pixels.error();
        EXPECT_EQ(*pixels, c.pixels) << c.name;
    }
}

TEST(ParseImage, FormatsReadFromDataByTheirSignature) {
    // Data has no extension, so the format is chosen from its leading bytes. For HDR, 2.0 clips to
    // 255, 0.5 gives 128, 0.25 gives 64 and 0.125 gives 32.
    const auto hdr =
        parse(std::string(data_url) +
                  base64_of(testing::hdr_of(2, 1, 3, {2.0f, 0.5f, 0.0f, 0.25f, 1.0f, 0.125f})),
              2, 1);
    ASSERT_TRUE(hdr.has_value()) << hdr.error();
    EXPECT_EQ(*hdr, (ColourGrid{{255, 128, 0}, {64, 255, 32}}));

    const auto deep =
        parse(std::string(data_url) + base64_of(testing::ppm16_of(1, 1, {65535, 32896, 0})), 1, 1);
    ASSERT_TRUE(deep.has_value()) << deep.error();
    EXPECT_EQ(*deep, (ColourGrid{{255, 128, 0}}));

    const Bytes flat(16 * 16 * 3, 0);
    Bytes colour = flat;
    for (std::size_t i = 0; i < colour.size(); i += 3) {
        colour[i] = 90;
        colour[i + 1] = 160;
        colour[i + 2] = 220;
    }
    // JPEG is lossy, so each channel is checked only to within 3.
    const auto jpeg =
        parse(std::string(data_url) + base64_of(testing::jpeg_of(16, 16, 3, colour)), 16, 16);
    ASSERT_TRUE(jpeg.has_value()) << jpeg.error();
    for (const RgbPixel& pixel : *jpeg) {
        EXPECT_NEAR(pixel[0], 90, 3);
        EXPECT_NEAR(pixel[1], 160, 3);
        EXPECT_NEAR(pixel[2], 220, 3);
    }
}

TEST(ParseImage, PicturesAreStretchedToTheRequestedSize) {
    // 400 × 80: red left half, blue right half.
    Bytes halves;
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 400; ++x) {
            halves.insert(halves.end(), {static_cast<std::uint8_t>(x < 200 ? 255 : 0), 0,
                                         static_cast<std::uint8_t>(x < 200 ? 0 : 255)});
        }
    }
    // The 400 × 80 picture shrinks to 40 × 8 = 320 pixels and must match resample_to_size on the
    // same samples. The first and last columns stay pure red and pure blue.
    const auto scaled = parse(base64_of(testing::png_of(400, 80, 3, halves)));
    ASSERT_TRUE(scaled.has_value()) << scaled.error();
    ASSERT_EQ(scaled->size(), 320u);
    const Picture8 source{400, 80, 3, halves};
    EXPECT_EQ(*scaled, picture_to_pixels(resample_to_size(source, 40, 8)));
    for (int y = 0; y < 8; ++y) {
        EXPECT_EQ((*scaled)[y * 40], (RgbPixel{255, 0, 0}));
        EXPECT_EQ((*scaled)[y * 40 + 39], (RgbPixel{0, 0, 255}));
    }

    // A square picture of eight coloured rows: each row stretched, nothing kept square.
    Bytes rows;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            rows.insert(rows.end(), {static_cast<std::uint8_t>(y * 30), 0, 0});
        }
    }
    // The square 8 × 8 picture is stretched to 40 × 8 without keeping its shape. Pixel i lies in
    // row i / 40, so i = 125 is in row 3 and has red 90.
    const auto stretched = parse(std::string(data_url) + base64_of(testing::png_of(8, 8, 3, rows)));
    ASSERT_TRUE(stretched.has_value()) << stretched.error();
    ASSERT_EQ(stretched->size(), 320u);
    for (int i = 0; i < 320; ++i) {
        ASSERT_EQ((*stretched)[i], (RgbPixel{static_cast<std::uint8_t>(i / 40 * 30), 0, 0})) << i;
    }
}

TEST(ParseImage, TransparentPixelsKeepTheirStoredColour) {
    // These are RGBA samples: black with alpha 0, red with alpha 0, and green with alpha 128. The
    // output keeps each stored RGB as is, with no blending by alpha.
    const Bytes samples = {0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 128};
    const auto pixels =
        parse(std::string(data_url) + base64_of(testing::png_of(3, 1, 4, samples)), 3, 1);
    ASSERT_TRUE(pixels.has_value()) << pixels.error();
    EXPECT_EQ(*pixels, (ColourGrid{{0, 0, 0}, {255, 0, 0}, {0, 255, 0}}));
}

TEST(ParseImage, AnEmptySizeGivesAnEmptyList) {
    const std::string base64 = base64_of(testing::png_of(40, 8, 3, varied_rgb(40, 8)));
    // A zero width or height gives an empty list, not an error, even though the picture decodes.
    EXPECT_EQ(parse(base64, 0, 8).value(), ColourGrid{});
    EXPECT_EQ(parse(base64, 40, 0).value(), ColourGrid{});
}

TEST(ParseImage, EncodedDataFailures) {
    Bytes damaged = testing::png_of(40, 8, 3, varied_rgb(40, 8));
    // Cutting the PNG to 60 bytes leaves it damaged in a way whose message depends on the decoder.
    // Only the prefix and a non-empty cause are checked for it.
    damaged.resize(60);
    struct Case {
        std::string what;
        std::string text;
        std::string error;
    };
    // The line break is not skipped, so "iVBO\nRw0K" is 9 symbols long. 12000 × 12000 =
    // 144,000,000 pixels, which is over 100,000,000. For 33 bytes of data, 33 × 256 = 8,448 is
    // below the 25,165,824 floor, so the floor is the bound.
    const std::vector<Case> cases = {
        {"nothing after the comma", std::string(data_url),
         "从内存加载图片失败: there is no picture data"},
        {"a line break", std::string(data_url) + "iVBO\nRw0K",
         "Base64 解码失败: invalid length 9: canonical base64 comes in groups of 4 symbols "
         "(padding with '=')"},
        {"no known signature", std::string(data_url) + base64_of(Bytes(30, 'x')),
         "从内存加载图片失败: the data starts with no known picture signature"},
        {"TGA has no signature",
         std::string(data_url) + base64_of(testing::tga_of(2, 1, 3, {1, 2, 3, 4, 5, 6})),
         "从内存加载图片失败: the data starts with no known picture signature"},
        {"over the pixel bound",
         std::string(data_url) + base64_of(testing::png_header_only(12000, 12000)),
         "从内存加载图片失败: a picture of 12000 × 12000 pixels is larger than the bound of "
         "100000000 pixels"},
        // 3000 × 3000 × 4 = 36,000,000 bytes from 33 bytes of data: over 24 MiB.
        {"over the bound for its data",
         std::string(data_url) + base64_of(testing::png_header_only(3000, 3000)),
         "从内存加载图片失败: a picture of 3000 × 3000 pixels needs 36000000 bytes, over the "
         "bound of 25165824 bytes for 33 bytes of data (25165824 bytes at least, 256 per byte "
         "of data, 536870912 at most)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse(c.text).error(), c.error) << c.what;
    }
    const std::string error = parse(std::string(data_url) + base64_of(damaged)).error();
    EXPECT_TRUE(error.starts_with("从内存加载图片失败: ")) << error;
    EXPECT_GT(error.size(), std::string_view("从内存加载图片失败: ").size()) << error;
}

TEST_F(ImageFiles, FileFailuresNameThePathAsGiven) {
    const Bytes png = testing::png_of(1, 1, 3, {1, 2, 3});
    const std::string as_jpeg = write("really-a-png.jpg", png);
    const std::string unknown = write("picture.xyz", png);
    const std::string damaged = write("damaged.png", Bytes(png.begin(), png.begin() + 20));
    const std::string folder = utf8_of(temp_.path() / "folder.png");
    std::filesystem::create_directories(temp_.path() / "folder.png");
    const std::string missing = utf8_of(temp_.path() / "missing.png");
    const std::string no_such_file =
        std::make_error_code(std::errc::no_such_file_or_directory).message();
    const std::string is_a_folder = std::make_error_code(std::errc::is_a_directory).message();

    struct Case {
        std::string path;
        std::string cause;  // empty: any cause
    };
    // The extension, not the content, picks the decoder, so a PNG named .jpg fails as JPEG. Every
    // message quotes the path exactly as passed, including the relative "nope.png".
    const std::vector<Case> cases = {
        {as_jpeg, "the file holds no JPEG picture"},
        {unknown, "the file name's extension names no known picture format"},
        {damaged, ""},
        {folder, is_a_folder},
        {missing, no_such_file},
        {"nope.png", no_such_file},
    };
    for (const Case& c : cases) {
        const std::string error = parse(c.path).error();
        EXPECT_TRUE(error.starts_with("无法打开图像文件: ")) << error;
        EXPECT_TRUE(error.ends_with(" (路径: " + c.path + ")")) << error;
        if (!c.cause.empty()) {
            EXPECT_EQ(error, "无法打开图像文件: " + c.cause + " (路径: " + c.path + ")");
        }
    }
}

// The file is read from the source tree's fixtures folder. A missing fixture gives empty bytes,
// which the test's ASSERT catches.
Bytes fixture(const std::string& name) {
    std::ifstream file(
        std::filesystem::path(VELTRA_SOURCE_DIR) / "native/gif_parser/tests/fixtures" / name,
        std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Crafted files that declare more than they hold or that would lead the picture
// decoder into undefined behaviour: refused before decoding, from data and from a file.
TEST_F(ImageFiles, HostileAndOversizedPicturesAreRefusedWithTheirCause) {
    struct Case {
        std::string file;
        std::string cause;
    };
    // For the BMP, 154 × 256 = 39,424 bytes is below the floor, so 25,165,824 is the bound.
    const std::vector<Case> cases = {
        {"huffman-300-codes.jpg", "a JPEG Huffman table lists 300 codes, more than 256"},
        {"width-overflow.ppm", "the PNM header's width is larger than 2147483647"},
        // 16,776,710 × 5 pixels × 3 bytes = 251,650,650 bytes; 154 bytes of data allow 24 MiB.
        {"wide-16776710x5.bmp",
         "a picture of 16776710 × 5 pixels needs 251650650 bytes, over the bound of 25165824 "
         "bytes for 154 bytes of data (25165824 bytes at least, 256 per byte of data, 536870912 "
         "at most)"},
    };
    for (const Case& c : cases) {
        // The same cause must appear from data and from a file. Only the prefix differs, and the
        // file form also ends with the path.
        const Bytes bytes = fixture(c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        EXPECT_EQ(parse(std::string(data_url) + base64_of(bytes)).error(),
                  "从内存加载图片失败: " + c.cause)
            << c.file;
        const std::string path = write(c.file, bytes);
        EXPECT_EQ(parse(path).error(), "无法打开图像文件: " + c.cause + " (路径: " + path + ")");
    }
}

// Found by fuzzing: a 48-byte PPM of 4,297,297 × 1 pixels, small in memory but
// costly to stretch to eight rows; refused by the resize's bound.
TEST(ParseImage, AResizeBeyondItsBoundIsRefused) {
    // The step count in the middle of the message is not checked, only the text around it.
    const std::string error =
        parse(std::string(data_url) + base64_of(fixture("wide-ppm-4297297x1.ppm"))).error();
    EXPECT_TRUE(error.starts_with(
        "从内存加载图片失败: scaling a picture of 4297297 × 1 pixels to 40 × 8 takes "))
        << error;
    EXPECT_TRUE(error.ends_with(" steps, over the bound of 300000000 for 48 bytes of data"))
        << error;
}

#ifndef _WIN32
// A FIFO would block the reading thread, a device would never end: neither is read.
TEST_F(ImageFiles, OnlyRegularFilesWithAPictureExtensionAreRead) {
    // The FIFO is refused as not a regular file before any read, so the test does not block.
    // /dev/zero has no extension and is refused on that ground.
    const auto fifo = temp_.path() / "f.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(parse(utf8_of(fifo)).error(),
              "无法打开图像文件: the path names no regular file (路径: " + utf8_of(fifo) + ")");
    EXPECT_EQ(parse("/dev/zero").error(),
              "无法打开图像文件: the file name's extension names no known picture format "
              "(路径: /dev/zero)");
}
#endif

// An ordinary photograph still passes the bounds: a phone's 4032 × 3024 JPEG
// (a gradient with the fine noise of a camera's sensor).
TEST(ParseImage, AnOrdinaryPhotographIsAccepted) {
    constexpr std::size_t width = 4032;
    constexpr std::size_t height = 3024;
    Bytes samples(width * height * 3);
    // The fixed seed makes the same photograph every run. `noise >> 28` keeps the top 4 bits,
    // which adds 0 to 15 to each sample.
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const std::size_t pixel = i / 3;
        // The gradient rises by 1 every 28 steps of x + y, plus 60 per channel. For example, x =
        // 56, y = 0 in channel 1 gives 2 + 60 = 62 before noise.
        const std::size_t gradient = (pixel % width + pixel / width) / 28 + (i % 3) * 60;
        samples[i] = static_cast<std::uint8_t>(gradient + (noise >> 28));
    }
    const Bytes jpeg = testing::jpeg_of(int{width}, int{height}, 3, samples);
    const auto pixels = parse(std::string(data_url) + base64_of(jpeg));
    ASSERT_TRUE(pixels.has_value()) << pixels.error();
    // The photograph is scaled down to the default 40 × 8 = 320 pixels.
    EXPECT_EQ(pixels->size(), 320u);
}

}  // namespace
}  // namespace veltra::gif_parser
