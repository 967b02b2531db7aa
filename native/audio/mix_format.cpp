/*
 * Turns an endpoint's wave header into the extensible description that capture uses, and reduces a
 * header to a stream format. widen_mix_format chooses the path by format tag. An extensible header
 * passes through. A float or PCM header goes through widened, which fills the extension fields.
 * Any other tag becomes an error message.
 */
#include "audio/mix_format.hpp"

#include <fmt/format.h>

namespace veltra::audio {
namespace {

constexpr std::uint32_t SPEAKER_FRONT_LEFT = 0x1;
constexpr std::uint32_t SPEAKER_FRONT_RIGHT = 0x2;
constexpr std::uint32_t SPEAKER_FRONT_CENTER = 0x4;
// Masks are built only for channel counts up to this many positions.
constexpr std::uint16_t SPEAKER_POSITIONS = 18;

// Copies every header field before marking it extensible. The valid bits equal the container bits,
// since the plain header has no separate field for them.
ExtensibleFormat widened(const WaveFormat& mix, SubFormat sub_format) {
    ExtensibleFormat result;
    result.format = mix;
    result.format.format_tag = FORMAT_EXTENSIBLE;
    result.format.extra_size = EXTENSIBLE_EXTRA_SIZE;
    result.valid_bits_per_sample = mix.bits_per_sample;
    result.channel_mask = default_channel_mask(mix.channels);
    result.sub_format = sub_format;
    return result;
}

}  // namespace

std::uint32_t default_channel_mask(std::uint16_t channels) {
    if (channels == 1) {
        return SPEAKER_FRONT_CENTER;
    }
    if (channels == 2) {
        return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    }
    if (channels == 0 || channels > SPEAKER_POSITIONS) {
        return 0;
    }
    // Sets the lowest n bits, so 6 channels give 0x3F and 18 give 0x3FFFF.
    return (std::uint32_t{1} << channels) - 1;
}

std::expected<ExtensibleFormat, std::string> widen_mix_format(const WaveFormat& mix) {
    switch (mix.format_tag) {
        case FORMAT_EXTENSIBLE:
            if (mix.extra_size != EXTENSIBLE_EXTRA_SIZE) {
                return std::unexpected(
                    fmt::format("extensible mix format with {} extra bytes instead of {}",
                                mix.extra_size, EXTENSIBLE_EXTRA_SIZE));
            }
            // Valid bits and mask stay 0 in this case; only the widened cases fill them.
            return ExtensibleFormat{mix, 0, 0, SubFormat::AsGiven};
        case FORMAT_IEEE_FLOAT:
            return widened(mix, SubFormat::IeeeFloat);
        case FORMAT_PCM:
            return widened(mix, SubFormat::Pcm);
        default:
            // The tag is printed as four hex digits, so a tag of 2 reads as 0x0002.
            return std::unexpected(
                fmt::format("unsupported mix format tag 0x{:04X}", mix.format_tag));
    }
}

StreamFormat stream_format(const WaveFormat& format) {
    return {format.samples_per_sec, format.channels, format.block_align};
}

}  // namespace veltra::audio
