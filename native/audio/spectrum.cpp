/*
 * Turns one chunk of captured float samples into eight band levels, carrying each band's history
 * from chunk to chunk. analyse_chunk decodes 1024 little-endian words and windows them with the
 * Plan's Hann table. It then runs a forward FFT and keeps the magnitudes of the lower 512 bins.
 * Each band's Hz range maps to bins through band_bins, band_energy takes their RMS, and
 * thresholded_level compares that RMS with the band's recent mean. The caller owns the
 * FrequencyBands and must pass the same array for every chunk of a capture.
 */
#include "audio/spectrum.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

#include <kiss_fft.h>

namespace veltra::audio {
namespace {

constexpr float TWO_PI = 6.2831855F;
constexpr std::size_t WORD_SIZE = 4;

// Float to unsigned 64-bit, toward zero, saturating: negative and NaN give 0.
std::uint64_t saturating_bin(float value) {
    // The negated comparison also sends NaN to 0, which a plain value <= 0 test would not.
    if (!(value > 0.0F)) {
        return 0;
    }
    if (value >= 18446744073709551616.0F) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(value);
}

float read_word(std::span<const std::byte> chunk, std::size_t index) {
    const std::size_t at = index * WORD_SIZE;
    // Assembling the bytes lowest first makes the result little-endian whatever the host byte
    // order.
    const std::uint32_t bits = std::to_integer<std::uint32_t>(chunk[at]) |
                               std::to_integer<std::uint32_t>(chunk[at + 1]) << 8U |
                               std::to_integer<std::uint32_t>(chunk[at + 2]) << 16U |
                               std::to_integer<std::uint32_t>(chunk[at + 3]) << 24U;
    return std::bit_cast<float>(bits);
}

float band_energy(const FrequencyBand& band, float freq_scale,
                  const std::array<float, MAGNITUDE_COUNT>& magnitudes) {
    const auto [lo, hi] = band_bins(band, freq_scale);
    float sum = 0.0F;
    for (std::uint64_t k = lo; k <= hi; ++k) {
        sum += magnitudes[k] * magnitudes[k];
    }
    // Wraps when lo > hi + 1 (energy 0) and is 0 when lo == hi + 1 (0/0).
    const std::uint64_t count = hi - lo + 1;
    return std::sqrt(sum / static_cast<float>(count));
}

float thresholded_level(FrequencyBand& band, float energy) {
    // The current energy joins the history before the mean is taken, so it counts toward its own
    // threshold.
    band.history.push_back(energy);
    if (band.history.size() > HISTORY_LENGTH) {
        band.history.pop_front();
    }
    if (band.history.size() < THRESHOLD_MIN_HISTORY) {
        return energy;
    }
    float total = 0.0F;
    for (const float past : band.history) {
        total += past;
    }
    const float mean = total / static_cast<float>(band.history.size());
    const float threshold = mean * band.threshold_multiplier;
    if (energy > threshold) {
        // The excess is scaled by the room left below 1, floored at 0.1. For example, mean 0.5 and
        // multiplier 1.2 give threshold 0.6, and energy 0.8 then gives 0.2 / 0.4 = 0.5.
        return (energy - threshold) / std::max(1.0F - threshold, 0.1F);
    }
    // Below the threshold the level is the energy damped by the band's decay, for example 0.6 ×
    // energy for the lowest band.
    return band.decay * energy;
}

}  // namespace

struct SpectrumAnalyser::Plan {
    // A forward transform (inverse flag 0) of FFT_SIZE points; the analyser's constructor turns a
    // null result into bad_alloc.
    kiss_fft_cfg config = kiss_fft_alloc(static_cast<int>(FFT_SIZE), 0, nullptr, nullptr);
    std::array<float, FFT_SIZE> window{};
    std::array<kiss_fft_cpx, FFT_SIZE> input{};
    std::array<kiss_fft_cpx, FFT_SIZE> output{};
    std::array<float, MAGNITUDE_COUNT> magnitudes{};

    Plan() {
        for (std::size_t n = 0; n < FFT_SIZE; ++n) {
            // Dividing by 1023, one less than the size, makes both end values of the window 0.
            const float angle = (static_cast<float>(n) * TWO_PI) / 1023.0F;
            window[n] = 0.5F * (1.0F - std::cos(angle));
        }
    }
    ~Plan() { kiss_fft_free(config); }
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;
};

FrequencyBands make_frequency_bands() {
    FrequencyBands bands;
    for (std::size_t i = 0; i < BAND_COUNT; ++i) {
        const BandLimits& limits = BAND_TABLE[i];
        bands[i].low_hz = limits.low_hz;
        bands[i].high_hz = limits.high_hz;
        bands[i].decay = limits.decay;
        bands[i].threshold_multiplier = limits.threshold_multiplier;
    }
    return bands;
}

std::pair<std::uint64_t, std::uint64_t> band_bins(const FrequencyBand& band, float freq_scale) {
    // With freq_scale 96000 a bin is 187.5 Hz wide, so the 16000–20000 Hz band covers bins
    // 85..106.
    const float bin_width = freq_scale / static_cast<float>(MAGNITUDE_COUNT);
    const std::uint64_t lo = saturating_bin(band.low_hz / bin_width);
    const std::uint64_t hi =
        std::min<std::uint64_t>(saturating_bin(band.high_hz / bin_width), MAGNITUDE_COUNT - 1);
    return {lo, hi};
}

SpectrumAnalyser::SpectrumAnalyser() : plan_(std::make_unique<Plan>()) {
    if (plan_->config == nullptr) {
        throw std::bad_alloc();
    }
}

SpectrumAnalyser::~SpectrumAnalyser() = default;

std::optional<Bands> SpectrumAnalyser::analyse_chunk(std::span<const std::byte> chunk,
                                                     float freq_scale, FrequencyBands& bands) {
    // Only whole four-byte words count toward the 1024; leftover bytes are ignored.
    if (chunk.size() / WORD_SIZE < FFT_SIZE) {
        return std::nullopt;
    }
    Plan& plan = *plan_;
    for (std::size_t n = 0; n < FFT_SIZE; ++n) {
        plan.input[n] = {read_word(chunk, n) * plan.window[n], 0.0F};
    }
    kiss_fft(plan.config, plan.input.data(), plan.output.data());
    // Only the lower half of the spectrum is kept, since for real input the upper half mirrors it.
    for (std::size_t k = 0; k < MAGNITUDE_COUNT; ++k) {
        plan.magnitudes[k] = std::hypot(plan.output[k].r, plan.output[k].i);
    }
    Bands levels{};
    for (std::size_t i = 0; i < BAND_COUNT; ++i) {
        const float energy = band_energy(bands[i], freq_scale, plan.magnitudes);
        bands[i].band_level = thresholded_level(bands[i], energy);
        levels[i] = bands[i].band_level;
    }
    return levels;
}

}  // namespace veltra::audio
