/*
 * Checks how widen_mix_format turns a device mix format into its extensible form, and how
 * stream_format reduces a header to rate, channels and frame size. Plain float and PCM headers are
 * widened. An extensible header with the expected extra size passes through unchanged. Every other
 * tag or extra size is refused.
 */
#include "audio/mix_format.hpp"

#include <gtest/gtest.h>

namespace veltra::audio {
namespace {

// Builds a 48 kHz header whose frame size and byte rate follow from channels and bits: 2 channels
// of 32 bits give a block align of 8 and 48000 * 8 = 384000 bytes per second.
WaveFormat plain(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits,
                 std::uint16_t extra = 0) {
    const auto block_align = static_cast<std::uint16_t>(channels * bits / 8);
    return {tag, channels, 48000, 48000u * block_align, block_align, bits, extra};
}

TEST(MixFormat, PlainFloatAndPcmAreWidenedToTheirExtensibleForm) {
    const struct {
        WaveFormat mix;
        SubFormat sub_format;
        std::uint32_t channel_mask;
    } cases[] = {
        {plain(FORMAT_IEEE_FLOAT, 2, 32), SubFormat::IeeeFloat, 0x3},
        {plain(FORMAT_PCM, 2, 16), SubFormat::Pcm, 0x3},
        {plain(FORMAT_PCM, 1, 16), SubFormat::Pcm, 0x4},
        {plain(FORMAT_IEEE_FLOAT, 6, 32), SubFormat::IeeeFloat, 0x3F},
    };
    for (const auto& [mix, sub_format, channel_mask] : cases) {
        const auto widened = widen_mix_format(mix);
        ASSERT_TRUE(widened) << widened.error();
        // The widened header may differ from the input only in its tag and extra size, so rate,
        // channels, byte rate and block align must carry over unchanged.
        WaveFormat header = mix;
        header.format_tag = FORMAT_EXTENSIBLE;
        header.extra_size = EXTENSIBLE_EXTRA_SIZE;
        EXPECT_EQ(widened->format, header);
        EXPECT_EQ(widened->valid_bits_per_sample, mix.bits_per_sample);
        EXPECT_EQ(widened->channel_mask, channel_mask);
        EXPECT_EQ(widened->sub_format, sub_format);
        EXPECT_EQ(stream_format(widened->format).block_align, mix.block_align);
    }
}

TEST(MixFormat, AnExtensibleFormatIsUsedAsItIs) {
    const WaveFormat mix = plain(FORMAT_EXTENSIBLE, 2, 32, EXTENSIBLE_EXTRA_SIZE);
    const auto widened = widen_mix_format(mix);
    ASSERT_TRUE(widened) << widened.error();
    EXPECT_EQ(widened->format, mix);
    // Unlike the plain cases, no sub-format is chosen here: the result reports AsGiven.
    EXPECT_EQ(widened->sub_format, SubFormat::AsGiven);
}

TEST(MixFormat, OtherFormatsCannotBeCaptured) {
    const WaveFormat refused[] = {
        plain(FORMAT_EXTENSIBLE, 2, 32, 0),   // extensible tag without its extra bytes
        plain(FORMAT_EXTENSIBLE, 2, 32, 24),  // or with others
        plain(0x0055, 2, 16),                 // a compressed format
        plain(0, 2, 16),
    };
    for (const WaveFormat& mix : refused) {
        EXPECT_FALSE(widen_mix_format(mix).has_value())
            << "tag " << mix.format_tag << " extra " << mix.extra_size;
    }
}

TEST(MixFormat, StreamFormatCarriesRateChannelsAndFrameSize) {
    const StreamFormat format = stream_format(plain(FORMAT_IEEE_FLOAT, 2, 32));
    EXPECT_EQ(format.samples_per_sec, 48000u);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.block_align, 8);
}

}  // namespace
}  // namespace veltra::audio
