// The four built-in animations as shipped: their form, the front end's
// thumbnails being the same files, and the copies beside the host.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "gif_parser/gif_decode.hpp"
#include "gif_parser/gif_parser.hpp"
#include "gif_parser/tests/temp_folder.hpp"

namespace veltra::gif_parser {
namespace {

// Every path below is built from this root, so the tests read the files in the source tree
// whatever the working directory is.
const std::filesystem::path source_dir = VELTRA_SOURCE_DIR;

// Reads the whole file in binary mode so its bytes compare unchanged. A file that cannot be opened
// reads as an empty string, which then fails the checks instead of throwing.
std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class BuiltinGif : public ::testing::TestWithParam<std::string> {};

TEST_P(BuiltinGif, IsAGif89aOf360By72WithTwoOrThreeFrames) {
    const std::string bytes = contents(source_dir / "resources" / "images" / GetParam());
    // The first ten bytes hold the six-byte signature and the screen's width and height, so this
    // size check comes before substr.
    ASSERT_GE(bytes.size(), 10u);
    EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
    const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    MemoryGifSource source(data);
    const auto frames = decode_gif_frames(source, 360, 72);
    ASSERT_TRUE(frames.has_value()) << frames.error();
    EXPECT_GE(frames->size(), 2u);
    EXPECT_LE(frames->size(), 3u);
    std::set<std::uint32_t> delays;
    for (const GifFrame& frame : *frames) {
        delays.insert(frame.delay_ms);
    }
    // Collecting the delays in a set checks that all frames share one delay before that single
    // value is tested against 250 and 370 ms.
    ASSERT_EQ(delays.size(), 1u);
    EXPECT_TRUE(*delays.begin() == 250 || *delays.begin() == 370) << *delays.begin();
    EXPECT_NE(frames->at(0).pixels, frames->at(1).pixels) << "an animation that does not move";
}

// The same name is read from the resources folder, the front end's public images and the host's
// images folder. Both copies must equal the shipped file byte for byte, and a missing copy reads
// as empty and fails.
TEST_P(BuiltinGif, TheThumbnailAndTheHostCopyAreTheSameFile) {
    const std::string shipped = contents(source_dir / "resources" / "images" / GetParam());
    EXPECT_EQ(contents(source_dir / "frontend" / "public" / "images" / GetParam()), shipped);
    EXPECT_EQ(contents(std::filesystem::path(VELTRA_HOST_DIR) / "images" / GetParam()), shipped);
}

TEST_P(BuiltinGif, DecodesToTheLampsSizeByItsName) {
    testing::FakeApp app;
    app.folder = source_dir / "resources";
    // The name alone is resolved against the FakeApp's folder. The two empty arguments ask for the
    // default size, whose first frame holds 320 pixels.
    const auto frames = parse_gif(app, GetParam(), {}, {});
    ASSERT_TRUE(frames.has_value()) << frames.error();
    EXPECT_EQ(frames->at(0).pixels.size(), 320u);
}

// Test names may hold only letters, digits and underscores, so "1.gif" becomes Gif1 by keeping its
// first character.
INSTANTIATE_TEST_SUITE_P(Shipped, BuiltinGif, ::testing::Values("1.gif", "2.gif", "3.gif", "4.gif"),
                         [](const auto& named) { return "Gif" + named.param.substr(0, 1); });

}  // namespace
}  // namespace veltra::gif_parser
