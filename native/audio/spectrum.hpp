#pragma once
// The analysis of one chunk of 1024 captured frames into eight band levels:
// Hann window, 1024-point FFT, the RMS magnitude of each band's bins, then an
// adaptive threshold against the mean of the band's last 50 energies.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "audio/audio_state.hpp"

namespace veltra::audio {

inline constexpr std::size_t FFT_SIZE = 1024;
inline constexpr std::size_t MAGNITUDE_COUNT = FFT_SIZE / 2;
inline constexpr std::size_t HISTORY_LENGTH = 50;
// From this many energies in the history on, the threshold applies.
inline constexpr std::size_t THRESHOLD_MIN_HISTORY = 11;

struct FrequencyBand {
    std::deque<float> history;  // oldest first, at most HISTORY_LENGTH
    float low_hz = 0.0F;
    float high_hz = 0.0F;
    float band_level = 0.0F;
    float decay = 0.0F;
    float threshold_multiplier = 0.0F;
};

struct BandLimits {
    float low_hz;
    float high_hz;
    float decay;
    float threshold_multiplier;
};

inline constexpr std::array<BandLimits, BAND_COUNT> BAND_TABLE = {{
    {20.0F, 60.0F, 0.6F, 1.5F},
    {60.0F, 250.0F, 0.7F, 1.3F},
    {250.0F, 500.0F, 0.8F, 1.2F},
    {500.0F, 2000.0F, 0.85F, 1.1F},
    {2000.0F, 4000.0F, 0.9F, 1.0F},
    {4000.0F, 8000.0F, 0.92F, 0.9F},
    {8000.0F, 16000.0F, 0.95F, 0.8F},
    {16000.0F, 20000.0F, 0.98F, 0.7F},
}};

using FrequencyBands = std::array<FrequencyBand, BAND_COUNT>;

// Fresh bands: empty histories, levels 0.
FrequencyBands make_frequency_bands();

// The magnitude bins lo..hi (inclusive) that a band covers for a stream whose
// sample rate × channel count is `freq_scale`; hi < lo when none.
std::pair<std::uint64_t, std::uint64_t> band_bins(const FrequencyBand& band, float freq_scale);

// Turns a chunk into levels. Holds the FFT plan and the window, so one
// analyser serves a whole capture thread.
class SpectrumAnalyser {
  public:
    SpectrumAnalyser();
    ~SpectrumAnalyser();
    SpectrumAnalyser(const SpectrumAnalyser&) = delete;
    SpectrumAnalyser& operator=(const SpectrumAnalyser&) = delete;

    // The levels of the chunk in band order, after updating `bands`; nullopt
    // for a chunk of fewer than 1024 four-byte words, which is dropped.
    // The chunk's words are read as little-endian IEEE floats, channels
    // interleaved as captured; only the first 1024 words are analysed.
    std::optional<Bands> analyse_chunk(std::span<const std::byte> chunk, float freq_scale,
                                       FrequencyBands& bands);

  private:
    struct Plan;
    std::unique_ptr<Plan> plan_;
};

}  // namespace veltra::audio
