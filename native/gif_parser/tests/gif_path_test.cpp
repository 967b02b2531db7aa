// Which file `parse_gif` reads for a `gifPath`: only its file name counts, the
// two candidate folders are tried in order, and each failure has its text.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "gif_parser/gif_parser.hpp"
#include "gif_parser/gif_path.hpp"
#include "gif_parser/tests/gif_builder.hpp"
#include "gif_parser/tests/temp_folder.hpp"
#include "gif_parser/utf8_path.hpp"

namespace veltra::gif_parser {
namespace {

using testing::FakeApp;
using testing::TempFolder;

// Builds a 1 × 1 GIF whose first palette entry is `colour` and whose only frame uses index 0, so
// the pixel read back is `colour`. The colour then shows which file on disk was read.
std::vector<std::uint8_t> one_pixel_gif(RgbPixel colour) {
    return testing::encode_gif({1, 1, {colour, {0, 0, 0}}, {testing::frame_of(1, 1, {0})}});
}

// Each colour marks a location: red for images/2.gif, blue for resources/images/2.gif, and green
// for files that exist in only one folder.
constexpr RgbPixel red = {255, 0, 0};
constexpr RgbPixel green = {0, 255, 0};
constexpr RgbPixel blue = {0, 0, 255};

class GifPath : public ::testing::Test {
  protected:
    // 2.gif exists in both candidate folders with different colours, so a red result shows that
    // images/ was tried first. 3.gif exists only in resources/images. The non-ASCII name is
    // written through path_from_utf8, so its bytes on disk match the UTF-8 text that is later
    // passed as gifPath.
    GifPath() {
        app_.folder = temp_.path();
        testing::write_file(images() / "2.gif", one_pixel_gif(red));
        testing::write_file(nested_images() / "2.gif", one_pixel_gif(blue));
        testing::write_file(nested_images() / "3.gif", one_pixel_gif(green));
        testing::write_file(images() / path_from_utf8("彩虹.gif").value(), one_pixel_gif(green));
    }

    std::filesystem::path images() const { return temp_.path() / "images"; }
    std::filesystem::path nested_images() const { return temp_.path() / "resources" / "images"; }

    // The colour of the file read, or the error text.
    std::expected<RgbPixel, std::string> read(const std::string& gif_path) const {
        // Asking for a 1 × 1 size makes the first frame's first pixel the marker colour. A
        // failure's text is passed on unchanged, so tests compare it exactly.
        const auto frames = parse_gif(app_, gif_path, 1, 1);
        if (!frames) {
            return std::unexpected(frames.error());
        }
        return frames->at(0).pixels.at(0);
    }

    TempFolder temp_;
    FakeApp app_;
};

TEST_F(GifPath, OnlyTheFileNameCountsAndTheImagesFolderComesFirst) {
    struct Case {
        std::string gif_path;
        RgbPixel colour;
    };
    // Slash or backslash separators, drive prefixes and ".." parts all reduce to the last
    // component. Every form of 2.gif therefore gives red. "..\\..\\3.gif" finds the green file in
    // resources/images instead of leaving the root.
    const std::vector<Case> cases = {
        {"2.gif", red},
        {"images\\2.gif", red},
        {"C:\\any\\2.gif", red},
        {"x/y/2.gif", red},
        {"/elsewhere/./2.gif", red},
        {"C:2.gif", red},
        {"3.gif", green},  // only in resources/images
        {"动画\\彩虹.gif", green},
        {"..\\..\\3.gif", green},
    };
    for (const Case& c : cases) {
        const auto colour = read(c.gif_path);
        // ASSERT stops at the first case with no result, so the printed error belongs to that
        // gifPath.
        ASSERT_TRUE(colour.has_value()) << c.gif_path << ": " << colour.error();
        EXPECT_EQ(*colour, c.colour) << c.gif_path;
    }
}

TEST_F(GifPath, FailuresHaveTheirTexts) {
    struct Case {
        std::string gif_path;
        std::string error;
    };
    // Text that leaves no usable last name, such as empty input, "..", or a bare root, gives the
    // invalid-name text. A usable name that neither folder holds gives the not-found text, which
    // quotes the gifPath exactly as passed, not only its name.
    const std::vector<Case> cases = {
        {"", "无效的文件名"},
        {"images\\..", "无效的文件名"},
        {"a/b/..", "无效的文件名"},
        {"/", "无效的文件名"},
        {"C:\\", "无效的文件名"},
        {"missing.gif", "找不到GIF文件: missing.gif"},
        {"images\\missing.gif", "找不到GIF文件: images\\missing.gif"},
        // The name is "images", which neither folder holds.
        {"images/", "找不到GIF文件: images/"},
    };
    for (const Case& c : cases) {
        const auto colour = read(c.gif_path);
        ASSERT_FALSE(colour.has_value()) << c.gif_path;
        EXPECT_EQ(colour.error(), c.error) << c.gif_path;
    }
}

TEST_F(GifPath, WithoutAResourceFolderNothingIsFound) {
    // With no root folder there are no candidates, so 2.gif is not found even though it is on
    // disk.
    app_.folder.reset();
    EXPECT_EQ(read("x\\2.gif").error(), "找不到GIF文件: x\\2.gif");
}

TEST_F(GifPath, AFolderInPlaceOfTheFileCannotBeOpened) {
    // The directory counts as found, so the search stops at it. The open error carries the
    // system's is_a_directory message and the canonical path in UTF-8.
    std::filesystem::create_directories(images() / "4.gif");
    const std::string canonical = utf8_of(std::filesystem::canonical(images() / "4.gif"));
    EXPECT_EQ(read("4.gif").error(),
              "无法打开GIF文件: " + std::make_error_code(std::errc::is_a_directory).message() +
                  " (路径: " + canonical + ")");
}

TEST_F(GifPath, TheDecodedFileIsNotAGif) {
    // Nine bytes with no GIF signature pass the lookup and fail in the decoder, whose own message
    // follows the decode-failure prefix.
    testing::write_file(images() / "5.gif", {'n', 'o', 't', ' ', 'a', ' ', 'g', 'i', 'f'});
    EXPECT_EQ(read("5.gif").error(), "GIF解码失败: Data is not in GIF format");
}

TEST(GifFileName, IsTheLastComponent) {
    // Both separators split the text, and a trailing separator is dropped, so "a/b/" gives "b". A
    // last part of "." or ".." gives no name at all.
    EXPECT_EQ(gif_file_name("a\\b/c.gif"), "c.gif");
    EXPECT_EQ(gif_file_name("a/b/"), "b");
    EXPECT_EQ(gif_file_name("中文\\动画.gif"), "动画.gif");
    EXPECT_EQ(gif_file_name(".."), std::nullopt);
    EXPECT_EQ(gif_file_name("."), std::nullopt);
}

TEST(GifCandidates, ImagesThenResourcesImages) {
    const auto candidates = gif_candidates("root", "2.gif");
    EXPECT_EQ(candidates[0], std::filesystem::path("root") / "images" / "2.gif");
    EXPECT_EQ(candidates[1], std::filesystem::path("root") / "resources" / "images" / "2.gif");
}

#ifndef _WIN32
// Symbolic links need privileges on Windows; the rules are the same there.
TEST_F(GifPath, LinksAreFollowedAndABrokenOneIsSkipped) {
    testing::write_file(temp_.path() / "elsewhere" / "real.gif", one_pixel_gif(green));
    std::filesystem::create_symlink(temp_.path() / "elsewhere" / "real.gif", images() / "6.gif");
    // A link that points outside both folders is still followed.
    EXPECT_EQ(read("6.gif"), green);

    // The broken link in images/ is passed over, and the search goes on to resources/images, which
    // gives blue.
    std::filesystem::create_symlink(temp_.path() / "nowhere.gif", images() / "7.gif");
    testing::write_file(nested_images() / "7.gif", one_pixel_gif(blue));
    EXPECT_EQ(read("7.gif"), blue);
}
#endif

}  // namespace
}  // namespace veltra::gif_parser
