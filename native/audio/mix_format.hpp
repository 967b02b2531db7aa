#pragma once
// The endpoint's mix format as the loopback stream uses it: always in the
// extensible form. A plain float or PCM format is widened to its extensible
// equivalent; anything else cannot be captured.

#include <cstdint>
#include <expected>
#include <string>

#include "audio/loopback_source.hpp"

namespace veltra::audio {

inline constexpr std::uint16_t FORMAT_PCM = 1;
inline constexpr std::uint16_t FORMAT_IEEE_FLOAT = 3;
inline constexpr std::uint16_t FORMAT_EXTENSIBLE = 0xFFFE;
// The bytes that the extensible form adds after the plain header.
inline constexpr std::uint16_t EXTENSIBLE_EXTRA_SIZE = 22;

// The fields of the plain header, in its order.
struct WaveFormat {
    std::uint16_t format_tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samples_per_sec = 0;
    std::uint32_t avg_bytes_per_sec = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits_per_sample = 0;
    std::uint16_t extra_size = 0;

    bool operator==(const WaveFormat&) const = default;
};

enum class SubFormat {
    AsGiven,  // the mix format already is extensible: use it unchanged
    Pcm,
    IeeeFloat,
};

struct ExtensibleFormat {
    WaveFormat format;
    std::uint16_t valid_bits_per_sample = 0;
    std::uint32_t channel_mask = 0;
    SubFormat sub_format = SubFormat::AsGiven;

    bool operator==(const ExtensibleFormat&) const = default;
};

std::expected<ExtensibleFormat, std::string> widen_mix_format(const WaveFormat& mix);

// The front speakers first, in the usual order of the speaker positions.
std::uint32_t default_channel_mask(std::uint16_t channels);

StreamFormat stream_format(const WaveFormat& format);

}  // namespace veltra::audio
