// The frame pipeline: compositing over earlier frames, palettes, transparency,
// positions and clipping, delays, scaling, and the errors of bad data.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "gif_parser/gif_decode.hpp"
#include "gif_parser/gif_parser.hpp"
#include "gif_parser/tests/gif_builder.hpp"
#include "gif_parser/tests/pixel_text.hpp"

namespace veltra::gif_parser {
namespace {

using testing::encode_gif;
using testing::grid;
using testing::indices;
using testing::TestFrame;
using testing::TestGif;

// Global palette: W R G B at indices 0 to 3.
const std::vector<RgbPixel> wrgb = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// The source is a local that outlives the call, because decode_gif_frames returns completed
// frames.
std::expected<std::vector<GifFrame>, std::string> decode(const std::vector<std::uint8_t>& bytes,
                                                         std::uint32_t width,
                                                         std::uint32_t height) {
    MemoryGifSource source(bytes);
    return decode_gif_frames(source, width, height);
}

// At the logical screen's own size the composites come out unchanged.
std::expected<std::vector<GifFrame>, std::string> decode_unscaled(const TestGif& gif) {
    return decode(encode_gif(gif), static_cast<std::uint32_t>(gif.width),
                  static_cast<std::uint32_t>(gif.height));
}

// A frame at (0, 0) with one palette index per letter, in row-major order.
TestFrame full(int width, int height, std::string_view letters) {
    return testing::frame_of(width, height, indices(letters));
}

// composites holds one expected grid per frame, each the whole screen after that frame is drawn.
struct CompositeCase {
    std::string name;
    TestGif gif;
    std::vector<ColourGrid> composites;  // one per frame
};

// The case's name, not its bytes, in test listings.
void PrintTo(const CompositeCase& c, std::ostream* out) {
    *out << c.name;
}

// Every case uses a 3 × 2 screen and the W R G B global palette.
std::vector<CompositeCase> composite_cases() {
    const TestFrame base = full(3, 2,
                                "RRR"
                                "GGG");
    TestFrame dot = testing::frame_of(1, 1, indices("B"), 1, 1);
    TestFrame holes = full(3, 2,
                           "WBW"
                           "BWB");
    // Index 3 (B) is transparent, so "WBW/BWB" over "RRR/GGG" keeps R and G where B was, giving
    // "WRW/GWG".
    holes.transparent = 3;
    TestFrame disposed_base = base;
    // Disposal modes are set here, yet the expected composites are those of the same frames
    // without disposal.
    disposed_base.disposal = DISPOSE_BACKGROUND;
    TestFrame restore_dot = dot;
    restore_dot.disposal = DISPOSE_PREVIOUS;
    // A 2 × 2 frame at (2, 1): only its top-left pixel lands on screen, at the bottom-right
    // corner.
    TestFrame overhang = testing::frame_of(2, 2, indices("WWWW"), 2, 1);
    // Starting at x = 5, this frame lies wholly beyond the 3-wide screen and changes nothing.
    TestFrame outside = testing::frame_of(1, 1, indices("W"), 5, 0);
    TestFrame local = full(3, 2, "WRGBWR");
    // The local palette turns indices 0 to 3 into Y C M K, so "WRGBWR" draws "YCM/KYC".
    local.local_palette = {{255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {0, 0, 0}};
    TestFrame see_through_first = full(3, 2, "RBRBRB");
    // Over the first frame nothing is drawn yet, so its transparent pixels show the starting black
    // '.'.
    see_through_first.transparent = 3;

    return {
        {"OneFrameFillsTheScreen", {3, 2, wrgb, {base}}, {grid({"RRR", "GGG"})}},
        {"APartialFrameLeavesTheEarlierCompositeAroundIt",
         {3, 2, wrgb, {base, dot}},
         {grid({"RRR", "GGG"}), grid({"RRR", "GBG"})}},
        {"TransparentPixelsKeepWhatIsBelow",
         {3, 2, wrgb, {base, holes}},
         {grid({"RRR", "GGG"}), grid({"WRW", "GWG"})}},
        {"DisposalToBackgroundOrPreviousIsNotApplied",
         {3, 2, wrgb, {disposed_base, restore_dot, holes}},
         {grid({"RRR", "GGG"}), grid({"RRR", "GBG"}), grid({"WRW", "GWG"})}},
        {"FramesAreClippedToTheScreen",
         {3, 2, wrgb, {base, overhang, outside}},
         {grid({"RRR", "GGG"}), grid({"RRR", "GGW"}), grid({"RRR", "GGW"})}},
        {"ALocalPaletteReplacesTheGlobalOne", {3, 2, wrgb, {local}}, {grid({"YCM", "KYC"})}},
        {"TransparentPixelsOfTheFirstFrameStayBlack",
         {3, 2, wrgb, {see_through_first}},
         {grid({"R.R", ".R."})}},
        {"APartialFirstFrameLeavesTheRestBlack", {3, 2, wrgb, {dot}}, {grid({"...", ".B."})}},
    };
}

class Composites : public ::testing::TestWithParam<CompositeCase> {};

TEST_P(Composites, EachFrameIsDrawnOverAllEarlierOnes) {
    const auto frames = decode_unscaled(GetParam().gif);
    ASSERT_TRUE(frames.has_value()) << frames.error();
    ASSERT_EQ(frames->size(), GetParam().composites.size());
    for (std::size_t i = 0; i < frames->size(); ++i) {
        // frame_index must equal the frame's position.
        EXPECT_EQ((*frames)[i].frame_index, i);
        EXPECT_EQ((*frames)[i].pixels, GetParam().composites[i]) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(GifDecode, Composites, ::testing::ValuesIn(composite_cases()),
                         [](const auto& named) { return named.param.name; });

TEST(GifDecode, InterlacedRowsComeOutInNaturalOrder) {
    // Ten rows exercise all four interlace passes.
    TestFrame frame = full(1, 10, "RGBWRGBWRG");
    frame.interlaced = true;
    const auto frames = decode_unscaled({1, 10, wrgb, {frame}});
    ASSERT_TRUE(frames.has_value()) << frames.error();
    EXPECT_EQ(frames->at(0).pixels, grid({"R", "G", "B", "W", "R", "G", "B", "W", "R", "G"}));
}

TEST(GifDecode, DelaysAreHundredthsTimesTen) {
    struct Case {
        std::optional<int> delay;
        std::uint32_t delay_ms;
    };
    // No control block gives 0. 65535 hundredths, the largest value a 16-bit field holds, gives
    // 655350 ms.
    const std::vector<Case> cases = {{std::nullopt, 0}, {0, 0}, {37, 370}, {65535, 655350}};
    TestGif gif{1, 1, wrgb, {}};
    for (const Case& c : cases) {
        TestFrame frame = full(1, 1, "R");
        frame.delay = c.delay;
        gif.frames.push_back(frame);
    }
    const auto frames = decode_unscaled(gif);
    ASSERT_TRUE(frames.has_value()) << frames.error();
    ASSERT_EQ(frames->size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ((*frames)[i].delay_ms, cases[i].delay_ms) << "frame " << i;
    }
}

TEST(GifDecode, FramesAreScaledToTheRequestedSize) {
    const auto bytes = encode_gif({2, 1, {{0, 0, 0}, {255, 255, 255}}, {full(2, 1, "RW")}});
    // Index 0 is black and 1 white here: two equal taps give 127.5, rounded up.
    const auto halved = decode(bytes, 1, 1);
    ASSERT_TRUE(halved.has_value()) << halved.error();
    EXPECT_EQ(halved->at(0).pixels, (ColourGrid{{128, 128, 128}}));

    const auto stretched = decode(bytes, 40, 8);
    ASSERT_TRUE(stretched.has_value()) << stretched.error();
    // Stretching to 40 × 8 gives 320 pixels.
    EXPECT_EQ(stretched->at(0).pixels.size(), 320u);
}

TEST(GifDecode, EmptyScreensAndEmptySizes) {
    const TestFrame frame = full(1, 1, "R");
    auto zero_screen = encode_gif({1, 1, wrgb, {frame}});
    // A screen width of 0 still decodes: the one frame at 4 × 2 comes out as 8 black pixels.
    testing::set_screen_size(zero_screen, 0, 1);
    const auto black = decode(zero_screen, 4, 2);
    ASSERT_TRUE(black.has_value()) << black.error();
    ASSERT_EQ(black->size(), 1u);
    EXPECT_EQ(black->at(0).pixels, ColourGrid(8, RgbPixel{0, 0, 0}));

    const auto bytes = encode_gif({1, 1, wrgb, {frame, frame}});
    // A zero in either requested dimension still yields both frames, each with no pixels.
    for (const auto& [width, height] : {std::pair{0u, 8u}, std::pair{40u, 0u}}) {
        const auto empty = decode(bytes, width, height);
        ASSERT_TRUE(empty.has_value()) << empty.error();
        ASSERT_EQ(empty->size(), 2u);
        EXPECT_TRUE(empty->at(1).pixels.empty());
    }
}

TEST(GifDecode, AGifWithoutImagesHasNoFrames) {
    // A GIF with no images is an empty result, not an error.
    const auto frames = decode(encode_gif({5, 5, wrgb, {}}), 40, 8);
    ASSERT_TRUE(frames.has_value()) << frames.error();
    EXPECT_TRUE(frames->empty());
}

TEST(GifDecode, AFrameWithoutPixelsChangesNothing) {
    auto bytes = encode_gif({1, 1, wrgb, {full(1, 1, "R"), full(1, 1, "G")}});
    // The first frame is declared 0 × 0 while its pixel data stays. It counts as a frame but draws
    // nothing, so it shows black and the next frame still reads as G.
    testing::set_first_frame_size(bytes, 4, 0, 0);
    const auto frames = decode(bytes, 1, 1);
    ASSERT_TRUE(frames.has_value()) << frames.error();
    ASSERT_EQ(frames->size(), 2u);
    EXPECT_EQ(frames->at(0).pixels, grid({"."}));
    EXPECT_EQ(frames->at(1).pixels, grid({"G"}));
}

TEST(GifDecode, DataThatStopsBetweenRecordsEndsTheAnimation) {
    auto bytes = encode_gif({1, 1, wrgb, {full(1, 1, "R")}});
    // Removing the ';' trailer still decodes the one frame: data ending between records closes the
    // animation.
    ASSERT_EQ(bytes.back(), ';');
    bytes.pop_back();
    const auto frames = decode(bytes, 1, 1);
    ASSERT_TRUE(frames.has_value()) << frames.error();
    EXPECT_EQ(frames->size(), 1u);
}

struct BadDataCase {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string error;
};

// The case's name, not its bytes, in test listings.
void PrintTo(const BadDataCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// Failures before any frame carry the opening prefix, and failures while reading frames carry the
// frame prefix.
std::vector<BadDataCase> bad_data_cases() {
    const auto good = encode_gif({2, 2, wrgb, {full(2, 2, "RGBW"), full(2, 2, "WBGR")}});
    auto truncated = good;
    // Cutting 3 bytes from the end lands inside the second frame's pixel data.
    truncated.resize(good.size() - 3);  // inside the second frame's pixel data
    auto wrong_record = good;
    // The trailer is replaced by 0x00, which no record starts with.
    wrong_record.back() = 0x00;
    auto huge_frame = encode_gif({1, 1, wrgb, {full(1, 1, "R")}});
    // 65535 × 65535 pixels × 4 bytes = 17179344900 bytes, over the 50000000-byte limit.
    testing::set_first_frame_size(huge_frame, 4, 65535, 65535);
    auto huge_screen = encode_gif({1, 1, wrgb, {full(1, 1, "R")}});
    // 4000 × 4000 × 4 = 64000000 bytes, which is also over the limit.
    testing::set_screen_size(huge_screen, 4000, 4000);
    // The 4-entry global palette is removed and the frames have no local one, so no colour map
    // exists.
    const auto no_palette = testing::without_global_palette(good, 4);

    return {
        {"Empty", {}, "GIF解码失败: Failed to read from given file"},
        {"NotAGif", bytes_of("\x89PNG\r\n\x1A\n...."), "GIF解码失败: Data is not in GIF format"},
        {"NoScreenDescriptor", bytes_of("GIF89a\x01"),
         "GIF解码失败: No screen descriptor detected"},
        {"TruncatedFrame", truncated, "读取GIF帧失败: Failed to read from given file"},
        {"WrongRecord", wrong_record, "读取GIF帧失败: Wrong record type detected"},
        {"NoPalette", no_palette, "读取GIF帧失败: Neither global nor local color map"},
        {"FrameOverTheMemoryLimit", huge_frame,
         "读取GIF帧失败: a frame of 65535 × 65535 pixels needs 17179344900 bytes, over the "
         "limit of 50000000 bytes"},
        {"ScreenOverTheMemoryLimit", huge_screen,
         "读取GIF帧失败: a logical screen of 4000 × 4000 pixels needs 64000000 bytes, over the "
         "limit of 50000000 bytes"},
    };
}

class BadData : public ::testing::TestWithParam<BadDataCase> {};

TEST_P(BadData, FailsWithItsTextAndNoFrames) {
    // Decoded at 40 × 8. Every case must fail with no frames and with the exact message.
    const auto frames = decode(GetParam().bytes, 40, 8);
    ASSERT_FALSE(frames.has_value());
    EXPECT_EQ(frames.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(GifDecode, BadData, ::testing::ValuesIn(bad_data_cases()),
                         [](const auto& named) { return named.param.name; });

// Frames of changing places and sizes, some with transparent pixels, some
// partly or wholly off the screen.
std::vector<TestFrame> scattered_frames(int screen_width, int screen_height, int count) {
    std::vector<TestFrame> frames;
    // A fixed seed gives the same frames on every run, so failures can be repeated.
    std::uint32_t seed = 7;
    const auto next = [&seed](int below) {
        // A linear congruential step that wraps modulo 2^32 on unsigned arithmetic. The bits above
        // the lowest 8 are used, reduced to the range [0, below).
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(below));
    };
    for (int i = 0; i < count; ++i) {
        // Widths run from 1 to screen_width / 2 + 1, so frames range from single pixels up to
        // about half the screen.
        const int width = 1 + next(screen_width / 2 + 1);
        const int height = 1 + next(screen_height / 2 + 1);
        std::vector<std::uint8_t> letters(static_cast<std::size_t>(width * height));
        for (auto& index : letters) {
            index = static_cast<std::uint8_t>(next(4));
        }
        // left reaches screen_width + 1 and top reaches screen_height, so some frames start at or
        // past the edge and draw nothing.
        TestFrame frame = testing::frame_of(width, height, letters, next(screen_width + 2),
                                            next(screen_height + 1));
        // Frames 1, 4, 7 and 10 make index 2 (G) transparent.
        if (i % 3 == 1) {
            frame.transparent = 2;
        }
        frames.push_back(frame);
    }
    return frames;
}

// The composites drawn here, then each scaled whole by the resize: the frame
// pipeline, which recomputes only what each frame changed, must give the same.
TEST(GifDecode, ScalingOnlyWhatAFrameChangedGivesTheWholeResize) {
    struct Case {
        int screen_width, screen_height;
        std::uint32_t width, height;
    };
    // The cases cover downscaling, one side growing while the other shrinks (23 × 5 to 40 × 8),
    // and 50 × 3 to 7 × 9.
    for (const Case c :
         {Case{300, 200, 40, 8}, Case{23, 5, 40, 8}, Case{64, 64, 40, 8}, Case{50, 3, 7, 9}}) {
        const TestGif gif{c.screen_width, c.screen_height, wrgb,
                          scattered_frames(c.screen_width, c.screen_height, 12)};
        const auto frames = decode(encode_gif(gif), c.width, c.height);
        ASSERT_TRUE(frames.has_value()) << frames.error();
        ASSERT_EQ(frames->size(), gif.frames.size());
        // The reference composite is RGBA and starts all zero, so pixels never drawn are black.
        Picture8 composite{static_cast<std::uint32_t>(c.screen_width),
                           static_cast<std::uint32_t>(c.screen_height), 4,
                           std::vector<std::uint8_t>(
                               static_cast<std::size_t>(c.screen_width * c.screen_height * 4), 0)};
        for (std::size_t i = 0; i < gif.frames.size(); ++i) {
            const TestFrame& frame = gif.frames[i];
            for (int r = 0; r < frame.height; ++r) {
                for (int col = 0; col < frame.width; ++col) {
                    const int x = frame.left + col;
                    const int y = frame.top + r;
                    const int index =
                        frame.indices[static_cast<std::size_t>(r * frame.width + col)];
                    // left and top are never negative, so only the right and bottom edges clip.
                    // Transparent pixels keep what is below.
                    if (x >= c.screen_width || y >= c.screen_height || index == frame.transparent) {
                        continue;
                    }
                    const RgbPixel colour = wrgb[static_cast<std::size_t>(index)];
                    std::uint8_t* target =
                        composite.samples.data() + (std::size_t(y) * c.screen_width + x) * 4;
                    std::copy(colour.begin(), colour.end(), target);
                    // Every drawn pixel is made opaque.
                    target[3] = 255;
                }
            }
            // After each frame the whole composite is resized and compared, so the frame
            // pipeline's partial recomputation must match it exactly.
            EXPECT_EQ((*frames)[i].pixels,
                      picture_to_pixels(resample_to_size(composite, c.width, c.height)))
                << c.screen_width << " × " << c.screen_height << " → " << c.width << " × "
                << c.height << ", frame " << i;
        }
    }
}

// Frames of 1 × 1 pixel on a screen of 3500 × 3500: changing little, they cost little.
TEST(GifDecode, SmallFramesOnAHugeScreenAreDecoded) {
    std::vector<TestFrame> dots;
    for (int i = 0; i < 50; ++i) {
        // Dots step 70 pixels along the diagonal, and the last, at 3430, is still on screen. 3500
        // × 3500 × 4 = 49000000 bytes, just under the 50000000-byte screen limit.
        dots.push_back(testing::frame_of(1, 1, {static_cast<std::uint8_t>(i % 4)}, i * 70, i * 70));
    }
    const auto frames = decode(encode_gif({3500, 3500, wrgb, dots}), 40, 8);
    ASSERT_TRUE(frames.has_value()) << frames.error();
    EXPECT_EQ(frames->size(), 50u);
}

// Work beyond the budget is refused with its cause and no frames.
TEST(GifDecode, WorkBeyondTheBudgetIsRefused) {
    const TestFrame dot = full(1, 1, "R");
    const TestFrame other_dot = full(1, 1, "G");
    std::vector<TestFrame> many;
    // The loop makes GIF_MAX_FRAMES + 1 frames, one over the limit, alternating colours so each
    // frame changes something.
    for (std::uint64_t i = 0; i <= GIF_MAX_FRAMES; ++i) {
        many.push_back(i % 2 == 0 ? dot : other_dot);
    }
    // Every frame changes the whole 2000 × 2000 screen.
    std::vector<TestFrame> full_screens;
    // Eight 2000 × 2000 frames alternating index 1 and index 2 change every pixel each time, so
    // each frame means decoding and scaling the whole screen.
    for (int i = 0; i < 8; ++i) {
        full_screens.push_back(testing::frame_of(
            2000, 2000, std::vector<std::uint8_t>(std::size_t{2000} * 2000, i % 2 == 0 ? 1 : 2)));
    }
    struct Case {
        std::string what;
        std::vector<std::uint8_t> bytes;
        std::uint32_t width, height;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"frames", encode_gif({1, 1, wrgb, many}), 40, 8, "the GIF has more than 4096 frames"},
        // 3 × 1024 × 1024 = 3,145,728 pixels, over 2,097,152.
        {"pixels of the requested size", encode_gif({2, 2, wrgb, {dot, other_dot, dot}}), 1024,
         1024, "3 frames of the requested size need more than 2097152 pixels"},
        // 1024 rows × 9000 columns × 4 floats of 4 bytes = 147,456,000 bytes, over 32 MiB.
        {"the resize's state", encode_gif({9000, 2, wrgb, {dot}}), 1024, 1024,
         "scaling a 9000 pixels wide screen to 1024 rows needs 147456000 bytes, over the limit "
         "of 33554432 bytes"},
        {"decoding and scaling", encode_gif({2000, 2000, wrgb, full_screens}), 40, 8, ""},
    };
    for (const Case& c : cases) {
        const auto frames = decode(c.bytes, c.width, c.height);
        ASSERT_FALSE(frames.has_value()) << c.what;
        // An empty cause marks the case whose message is checked only by its start.
        if (c.cause.empty()) {
            EXPECT_TRUE(frames.error().starts_with("读取GIF帧失败: decoding and scaling "))
                << frames.error();
        } else {
            EXPECT_EQ(frames.error(), "读取GIF帧失败: " + c.cause) << c.what;
        }
    }
}

}  // namespace
}  // namespace veltra::gif_parser
