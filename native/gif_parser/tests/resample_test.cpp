// The Lanczos-3 resize on inputs whose results are known (worked out from the
// filter's definition in double precision), in both directions and in the
// three sample formats, and the reading of pictures into RGB pixels.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "gif_parser/picture.hpp"

namespace veltra::gif_parser {
namespace {

// Makes a one-channel picture one pixel tall, so resizing only its width exercises the horizontal
// pass alone.
Picture8 grey_row(std::vector<std::uint8_t> values) {
    const auto width = static_cast<std::uint32_t>(values.size());
    return Picture8{width, 1, 1, std::move(values)};
}

// The vertical twin of grey_row: the same values stacked one per row, so the same expected output
// checks the vertical pass.
Picture8 grey_column(std::vector<std::uint8_t> values) {
    const auto height = static_cast<std::uint32_t>(values.size());
    return Picture8{1, height, 1, std::move(values)};
}

// Expands (value, count) runs into a flat sequence; for example {{0, 9}, {255, 9}} gives nine 0s
// followed by nine 255s, 18 values in all.
std::vector<std::uint8_t> repeated(std::initializer_list<std::pair<std::uint8_t, int>> runs) {
    std::vector<std::uint8_t> values;
    for (const auto& [value, count] : runs) {
        values.insert(values.end(), static_cast<std::size_t>(count), value);
    }
    return values;
}

// One resize whose result is known: input samples, the length to resize them to, the exact samples
// expected, and a name that becomes the test's name.
struct KnownCase {
    std::string name;
    std::vector<std::uint8_t> input;
    std::uint32_t output_length;
    std::vector<std::uint8_t> expected;
};

// The case's name, not its bytes, in test listings.
void PrintTo(const KnownCase& c, std::ostream* out) {
    *out << c.name;
}

// For example, TwoEqualTapsRoundHalfUp weighs 0 and 255 equally; the exact mean 127.5 must round
// up to 128.
std::vector<KnownCase> known_cases() {
    return {
        {"TwoEqualTapsRoundHalfUp", {0, 255}, 1, {128}},
        {"UpscaledEdgeRingsAndIsClamped", {0, 0, 255, 255}, 8, {10, 0, 0, 54, 201, 255, 255, 245}},
        {"UpscaledPeak", {10, 200, 30}, 5, {0, 90, 200, 105, 5}},
        {"DownscaledByNine", repeated({{0, 9}, {255, 9}}), 2, {23, 232}},
        {"DownscaledBarIsClamped",
         repeated({{0, 27}, {255, 27}, {0, 27}}),
         9,
         {1, 0, 17, 237, 255, 237, 17, 0, 1}},
        {"DownscaledAlternation", {0, 255, 0, 255, 0, 255}, 4, {100, 135, 120, 155}},
    };
}

class KnownResults : public ::testing::TestWithParam<KnownCase> {};

// Each case runs once as a row and once as a column, so the horizontal and vertical passes must
// agree to the byte.
TEST_P(KnownResults, HorizontallyAndVertically) {
    const KnownCase& c = GetParam();
    const Picture8 wide = resample_to_size(grey_row(c.input), c.output_length, 1);
    EXPECT_EQ(wide.width, c.output_length);
    EXPECT_EQ(wide.samples, c.expected);
    const Picture8 tall = resample_to_size(grey_column(c.input), 1, c.output_length);
    EXPECT_EQ(tall.height, c.output_length);
    EXPECT_EQ(tall.samples, c.expected);
}

// The lambda names each instantiated test after its case, so the names must stay valid test-name
// characters.
INSTANTIATE_TEST_SUITE_P(Resample, KnownResults, ::testing::ValuesIn(known_cases()),
                         [](const auto& named) { return named.param.name; });

// Every output pixel must equal the input colour exactly at 40 × 8, 400 × 100 and 1 × 1; this
// holds only if each output's filter weights sum to one.
TEST(Resample, AConstantPictureStaysConstantAtAnySize) {
    Picture8 canvas{360, 72, 4, {}};
    for (std::size_t i = 0; i < canvas.pixel_count(); ++i) {
        canvas.samples.insert(canvas.samples.end(), {17, 200, 33, 255});
    }
    for (const auto& [width, height] : {std::pair{40u, 8u}, std::pair{400u, 100u}, {1u, 1u}}) {
        const Picture8 scaled = resample_to_size(canvas, width, height);
        // The size is asserted first so that the loop below never reads past the end of a short
        // result.
        ASSERT_EQ(scaled.samples.size(), std::size_t{width} * height * 4);
        for (std::size_t i = 0; i < scaled.samples.size(); i += 4) {
            ASSERT_EQ(std::vector<std::uint8_t>(scaled.samples.begin() + i,
                                                scaled.samples.begin() + i + 4),
                      (std::vector<std::uint8_t>{17, 200, 33, 255}))
                << width << " × " << height << " at sample " << i;
        }
    }
}

// A transparent red pixel next to an opaque blue one: each of the four channels is averaged on its
// own, giving 128 red, 128 blue and 128 alpha, where weighting colour by alpha would have left
// pure blue.
TEST(Resample, ChannelsAreFilteredAloneAndColourIsNotWeightedByAlpha) {
    const Picture8 source{2, 1, 4, {255, 0, 0, 0, 0, 0, 255, 255}};
    EXPECT_EQ(resample_to_size(source, 1, 1).samples,
              (std::vector<std::uint8_t>{128, 0, 128, 128}));
}

// Resizing to the same size returns the samples unchanged; an empty source still yields a
// zero-filled target of the requested size (3 × 2 × 4 = 24 zeros); a zero target dimension yields
// no samples.
TEST(Resample, SameSizeIsACopyAndNothingGivesZeros) {
    const Picture8 source{2, 1, 3, {1, 2, 3, 4, 5, 6}};
    EXPECT_EQ(resample_to_size(source, 2, 1).samples, source.samples);

    const Picture8 nothing{0, 5, 4, {}};
    const Picture8 zeros = resample_to_size(nothing, 3, 2);
    EXPECT_EQ(zeros.samples, std::vector<std::uint8_t>(3 * 2 * 4, 0));

    EXPECT_TRUE(resample_to_size(source, 0, 8).samples.empty());
    EXPECT_TRUE(resample_to_size(source, 40, 0).samples.empty());
}

// Sixteen-bit samples 0 and 65535 average to 32767.5, which rounds up to 32768.
TEST(Resample, DeepSamplesKeepTheirRange) {
    const Picture16 deep{2, 1, 1, {0, 65535}};
    EXPECT_EQ(resample_to_size(deep, 1, 1).samples, (std::vector<std::uint16_t>{32768}));

    // Floating point is clamped to 0..1 and not rounded.
    const PictureF bright{2, 1, 1, {0.0f, 0.3f}};
    ASSERT_EQ(resample_to_size(bright, 1, 1).samples.size(), 1u);
    EXPECT_FLOAT_EQ(resample_to_size(bright, 1, 1).samples[0], 0.15f);
    const PictureF ringing{4, 1, 1, {0.0f, 0.0f, 1.0f, 1.0f}};
    // This is the float form of UpscaledEdgeRingsAndIsClamped: indices 2 and 5 are where the 8-bit
    // results are 0 and 255, so the ringing must clamp to exactly 0 and 1 here too.
    const auto rung = resample_to_size(ringing, 8, 1).samples;
    EXPECT_FLOAT_EQ(rung[2], 0.0f);
    EXPECT_FLOAT_EQ(rung[5], 1.0f);
}

// The 16-bit expectations match a rounded division by 257: 257 gives 1, 32896 gives 128, 32767
// gives 127 and 128 gives 0; float 0.5 gives 127.5, which rounds up to 128.
TEST(Resample, PicturesReadAsRgbPixels) {
    struct Case {
        std::string what;
        Picture picture;
        ColourGrid pixels;
    };
    const std::vector<Case> cases = {
        {"grey gives three equal channels", Picture8{2, 1, 1, {0, 77}}, {{0, 0, 0}, {77, 77, 77}}},
        {"grey and alpha drop the alpha", Picture8{1, 1, 2, {90, 0}}, {{90, 90, 90}}},
        {"RGBA keeps the stored colour of a transparent pixel",
         Picture8{1, 1, 4, {200, 10, 5, 0}},
         {{200, 10, 5}}},
        {"16-bit samples scale to 0..255",
         Picture16{3, 1, 3, {0, 257, 65535, 32896, 32767, 128, 65535, 65535, 0}},
         {{0, 1, 255}, {128, 127, 0}, {255, 255, 0}}},
        {"floating point clamps to 0..1", PictureF{1, 1, 3, {2.0f, 0.5f, -1.0f}}, {{255, 128, 0}}},
    };
    // Each failure is labelled with its case's description.
    for (const Case& c : cases) {
        EXPECT_EQ(picture_to_pixels(c.picture), c.pixels) << c.what;
    }
}

}  // namespace
}  // namespace veltra::gif_parser
