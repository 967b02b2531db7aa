/*
 * Checks SpectrumAnalyser::analyse_chunk and band_bins against independent arithmetic. The
 * analyser reads a chunk's bytes as little-endian floats, windows and transforms its first
 * FFT_SIZE words, and gives each band the RMS magnitude over an inclusive bin range that band_bins
 * derives from the frequency scale. Each band set from make_frequency_bands keeps a history of
 * energies. The first chunks publish raw energies, and later ones are judged against a threshold
 * drawn from that history, so tests that need raw values start from a fresh band set.
 */
#include "audio/spectrum.hpp"

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "audio/tests/scripted_loopback.hpp"

namespace veltra::audio {
namespace {

using test_support::float_bytes;

// Interleaved words count as one signal, so the scale is rate times channels. Over 1024 words this
// gives bins of 96000 / 1024 = 93.75 Hz for stereo and 46.875 Hz for mono.
constexpr float STEREO_48K = 96000.0F;
constexpr float MONO_48K = 48000.0F;

// 1024 words of a sine that completes `cycles` periods over the transform.
std::vector<float> sine_words(double cycles, float amplitude = 1.0F) {
    // A whole number of cycles centres the tone on bin `cycles`.
    std::vector<float> words(FFT_SIZE);
    for (std::size_t n = 0; n < FFT_SIZE; ++n) {
        words[n] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * cycles *
                                                           static_cast<double>(n) / FFT_SIZE));
    }
    return words;
}

std::vector<float> constant_words(float value) {
    return std::vector<float>(FFT_SIZE, value);
}

// Deterministic noise: energy in every band.
std::vector<float> noise_words(unsigned seed = 7) {
    // The fixed seed makes every call with the same seed return the same words, so chunks built
    // from them compare exactly.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> sample(-1.0F, 1.0F);
    std::vector<float> words(FFT_SIZE);
    for (float& word : words) {
        word = sample(generator);
    }
    return words;
}

class SpectrumTest : public ::testing::Test {
  protected:
    // Uses the fixture's band set, so successive calls share one history. A failed analysis is
    // recorded as a test failure and returned as all-zero levels.
    Bands analyse(const std::vector<float>& words, float freq_scale) {
        const auto levels = analyser.analyse_chunk(float_bytes(words), freq_scale, bands);
        EXPECT_TRUE(levels.has_value());
        return levels.value_or(Bands{});
    }

    SpectrumAnalyser analyser;
    FrequencyBands bands = make_frequency_bands();
};

std::size_t loudest(const Bands& levels) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < levels.size(); ++i) {
        if (levels[i] > levels[best]) {
            best = i;
        }
    }
    return best;
}

// Ranges are inclusive first and last bins, and doubling the scale halves the indices: band 7 ends
// at bin 213 for 48000 and at 106 for 96000. At 16000, band 6 is clamped to end at bin 511, which
// leaves band 7 as 512..511, a range with no bins.
TEST(BandBins, CoverTheBinsOfCommonStreams) {
    using Ranges = std::array<std::pair<std::uint64_t, std::uint64_t>, BAND_COUNT>;
    const struct {
        float freq_scale;
        Ranges ranges;
    } cases[] = {
        {STEREO_48K, {{{0, 0}, {0, 1}, {1, 2}, {2, 10}, {10, 21}, {21, 42}, {42, 85}, {85, 106}}}},
        {88200.0F, {{{0, 0}, {0, 1}, {1, 2}, {2, 11}, {11, 23}, {23, 46}, {46, 92}, {92, 116}}}},
        {MONO_48K, {{{0, 0}, {0, 2}, {2, 5}, {5, 21}, {21, 42}, {42, 85}, {85, 170}, {170, 213}}}},
        // A slow stream: the top bands lie beyond the last magnitude.
        {16000.0F,
         {{{0, 1}, {1, 8}, {8, 16}, {16, 64}, {64, 128}, {128, 256}, {256, 511}, {512, 511}}}},
    };
    const FrequencyBands fresh = make_frequency_bands();
    for (const auto& [freq_scale, ranges] : cases) {
        for (std::size_t i = 0; i < BAND_COUNT; ++i) {
            EXPECT_EQ(band_bins(fresh[i], freq_scale), ranges[i])
                << "band " << i << " at " << freq_scale;
        }
    }
}

TEST(BandBins, OddScalesSaturateInsteadOfWrapping) {
    const FrequencyBands fresh = make_frequency_bands();
    // No stream: every bin index is infinite, clamped to the last magnitude.
    EXPECT_EQ(band_bins(fresh[3], 0.0F),
              std::make_pair(std::numeric_limits<std::uint64_t>::max(), std::uint64_t{511}));
    // Negative and not-a-number ratios truncate to bin 0.
    EXPECT_EQ(band_bins(fresh[3], -48000.0F), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
    EXPECT_EQ(band_bins(fresh[3], std::numeric_limits<float>::quiet_NaN()),
              std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
}

// Zeros fill the history, so the levels must stay exactly zero both while they are raw and once
// the threshold applies.
TEST_F(SpectrumTest, SilenceGivesZerosBeforeAndAfterTheThresholdStarts) {
    for (int chunk = 0; chunk < 20; ++chunk) {
        EXPECT_EQ(analyse(constant_words(0.0F), STEREO_48K), Bands{}) << "chunk " << chunk;
    }
}

// The first chunk publishes raw energies, so it checks window, transform and
// band sums against a plain DFT in double precision.
TEST_F(SpectrumTest, FirstChunkPublishesTheRmsMagnitudeOfEachBand) {
    const std::vector<float> words = noise_words();
    std::vector<double> magnitudes(MAGNITUDE_COUNT);
    for (std::size_t k = 0; k < MAGNITUDE_COUNT; ++k) {
        std::complex<double> sum;
        for (std::size_t n = 0; n < FFT_SIZE; ++n) {
            // The window divides by 1023, so its first and last samples are both zero. Reducing k
            // * n modulo FFT_SIZE keeps the angle small for the double-precision reference.
            const double window =
                0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / 1023.0));
            sum += words[n] * window *
                   std::polar(1.0, -2.0 * std::numbers::pi * double(k * n % FFT_SIZE) / FFT_SIZE);
        }
        magnitudes[k] = std::abs(sum);
    }
    const Bands levels = analyse(words, STEREO_48K);
    const FrequencyBands fresh = make_frequency_bands();
    for (std::size_t i = 0; i < BAND_COUNT; ++i) {
        const auto [lo, hi] = band_bins(fresh[i], STEREO_48K);
        double sum = 0.0;
        for (auto k = lo; k <= hi; ++k) {
            sum += magnitudes[k] * magnitudes[k];
        }
        // Each level is the root of the mean squared magnitude over hi - lo + 1 bins. The
        // tolerance is relative because the levels are unnormalised.
        const double expected = std::sqrt(sum / double(hi - lo + 1));
        EXPECT_NEAR(levels[i], expected, expected * 1e-4) << "band " << i;
    }
}

// Each case starts a fresh band set, so first-chunk raw energies are compared. Bin 0 uses a
// constant chunk because a sine of zero cycles is all zeros. For example, bin 13 falls in the
// range 5-21, so band 3 must be the loudest.
TEST_F(SpectrumTest, ASineLightsTheBandOfItsBinMost) {
    // Bins by the 48 kHz mono ranges: 0-0, 0-2, 2-5, 5-21, 21-42, 42-85, 85-170, 170-213.
    const struct {
        double bin;
        std::size_t band;
    } cases[] = {{0, 0}, {1, 1}, {4, 2}, {13, 3}, {31, 4}, {63, 5}, {127, 6}, {191, 7}};
    for (const auto& [bin, band] : cases) {
        FrequencyBands fresh = make_frequency_bands();
        const std::vector<float> words = bin == 0 ? constant_words(1.0F) : sine_words(bin);
        const auto levels = analyser.analyse_chunk(float_bytes(words), MONO_48K, fresh);
        ASSERT_TRUE(levels);
        EXPECT_EQ(loudest(*levels), band) << "sine at bin " << bin;
    }
}

// Both chunks are the first of their own band sets, so their raw energies compare directly. Bin 31
// lies in the range 21-42, so band 4 must grow eight times when the amplitude does.
TEST_F(SpectrumTest, LevelsGrowWithLoudness) {
    FrequencyBands other = make_frequency_bands();
    const Bands quiet = analyse(sine_words(31, 0.1F), MONO_48K);
    const auto loud = analyser.analyse_chunk(float_bytes(sine_words(31, 0.8F)), MONO_48K, other);
    ASSERT_TRUE(loud);
    EXPECT_NEAR((*loud)[4], quiet[4] * 8.0F, quiet[4] * 8.0F * 1e-4F);
    EXPECT_GT((*loud)[4], 1.0F);  // no upper bound: unnormalised magnitudes
}

// Chunks 1 to 10 publish the raw energy unchanged, and the eleventh is the first judged against
// the threshold: the mean of eleven equal entries times the band's multiplier. A multiplier above
// 1 keeps the energy under the threshold, so the level is decay times the energy. Below 1, the
// level is the excess over the threshold, divided by 1 - threshold with the divisor floored at
// 0.1.
TEST_F(SpectrumTest, ConstantEnergySettlesFromTheEleventhChunk) {
    const std::vector<float> words = noise_words();
    const Bands energy = analyse(words, STEREO_48K);
    for (int chunk = 2; chunk <= 10; ++chunk) {
        EXPECT_EQ(analyse(words, STEREO_48K), energy) << "chunk " << chunk;
    }
    const Bands settled = analyse(words, STEREO_48K);
    for (std::size_t i = 0; i < BAND_COUNT; ++i) {
        const BandLimits& limits = BAND_TABLE[i];
        float total = 0.0F;
        // Adds the energy eleven times in float rather than multiplying, so the expected threshold
        // is rounded like an eleven-entry running sum.
        for (int entry = 0; entry < 11; ++entry) {
            total += energy[i];
        }
        const float threshold = total / 11.0F * limits.threshold_multiplier;
        if (limits.threshold_multiplier > 1.0F) {
            EXPECT_FLOAT_EQ(settled[i], limits.decay * energy[i]) << "band " << i;
        } else if (limits.threshold_multiplier < 1.0F) {
            EXPECT_FLOAT_EQ(settled[i], (energy[i] - threshold) / std::max(1.0F - threshold, 0.1F))
                << "band " << i;
        }
    }
}

// After 15 silent chunks, the onset is the sixteenth history entry and the only non-zero one, so
// band 0's threshold is energy / 16 * 1.5. A loud onset pushes the threshold above 0.9, which
// floors the divisor at 0.1.
TEST_F(SpectrumTest, AnOnsetAfterSilenceIsTheExcessOverTheThreshold) {
    // Raw energies of the onset chunks, from analysers of their own.
    const auto raw_energy = [&](float amplitude) {
        FrequencyBands fresh = make_frequency_bands();
        return analyser.analyse_chunk(float_bytes(constant_words(amplitude)), STEREO_48K, fresh)
            .value()[0];
    };
    const struct {
        float amplitude;
        const char* what;
    } cases[] = {
        {1.0F, "loud: the threshold is above 0.9, the divisor 0.1"},
        {0.01F, "quiet: the divisor is 1 - threshold"},
    };
    for (const auto& [amplitude, what] : cases) {
        FrequencyBands fresh = make_frequency_bands();
        for (int chunk = 0; chunk < 15; ++chunk) {
            analyser.analyse_chunk(float_bytes(constant_words(0.0F)), STEREO_48K, fresh);
        }
        const float energy = raw_energy(amplitude);
        const auto levels =
            analyser.analyse_chunk(float_bytes(constant_words(amplitude)), STEREO_48K, fresh);
        ASSERT_TRUE(levels);
        // Band 0: multiplier 1.5, sixteen energies in the history, one of them loud.
        const float threshold = energy / 16.0F * 1.5F;
        EXPECT_FLOAT_EQ((*levels)[0], (energy - threshold) / std::max(1.0F - threshold, 0.1F))
            << what;
    }
}

// Sixty chunks alternate noise and silence. That is more than HISTORY_LENGTH, so each history must
// be capped at that length with the newest entry at the back.
TEST_F(SpectrumTest, HistoryKeepsTheLastFiftyEnergies) {
    const std::vector<float> words = noise_words();
    for (int chunk = 0; chunk < 60; ++chunk) {
        analyse(chunk % 2 == 0 ? words : constant_words(0.0F), STEREO_48K);
    }
    for (const FrequencyBand& band : bands) {
        EXPECT_EQ(band.history.size(), HISTORY_LENGTH);
        EXPECT_EQ(band.history.back(), 0.0F);  // the last chunk was silent
    }
}

// A range with lo one past hi holds zero bins, so its mean is zero divided by zero, which is NaN.
// Band 7 at 8000 lies further out and must read 0 instead.
TEST_F(SpectrumTest, EmptyBinRangesGiveNotANumberOrZero) {
    // 16000 mono: band 7 is bins 512..511 (0/0); 8000 mono: band 6 likewise, band 7 beyond.
    const Bands slow = analyse(noise_words(), 16000.0F);
    EXPECT_TRUE(std::isnan(slow[7]));
    EXPECT_TRUE(std::isfinite(slow[6]));

    FrequencyBands fresh = make_frequency_bands();
    const auto slower = analyser.analyse_chunk(float_bytes(noise_words()), 8000.0F, fresh);
    ASSERT_TRUE(slower);
    EXPECT_TRUE(std::isnan((*slower)[6]));
    EXPECT_EQ((*slower)[7], 0.0F);
}

// After five clean chunks, one NaN word spreads through the transform to every bin, so every band
// level comes out NaN.
TEST_F(SpectrumTest, NotFiniteSamplesPassThroughAndThenOnlyDecay) {
    std::vector<float> words = noise_words();
    std::vector<float> spoiled = words;
    spoiled[100] = std::numeric_limits<float>::quiet_NaN();
    for (int chunk = 0; chunk < 5; ++chunk) {
        analyse(words, STEREO_48K);
    }
    const Bands poisoned = analyse(spoiled, STEREO_48K);
    for (const float level : poisoned) {
        EXPECT_TRUE(std::isnan(level));
    }
    // Ten clean chunks follow, sixteen in all, with the NaN energy still in the history. The
    // expected level of each band is then decay times the clean words' raw energy, taken from a
    // fresh band set.
    Bands later{};
    for (int chunk = 0; chunk < 10; ++chunk) {
        later = analyse(words, STEREO_48K);
    }
    // Sixteen chunks: the threshold applies, but the history holds a NaN.
    FrequencyBands fresh = make_frequency_bands();
    const Bands energy = analyser.analyse_chunk(float_bytes(words), STEREO_48K, fresh).value();
    for (std::size_t i = 0; i < BAND_COUNT; ++i) {
        EXPECT_FLOAT_EQ(later[i], BAND_TABLE[i].decay * energy[i]) << "band " << i;
    }
}

// A chunk holds 1024 frames, so it has block_align * 1024 / 4 words. Frames of 2 or 3 bytes give
// fewer than 1024 words and the chunk is refused. Larger frames are cut to their first 1024 words,
// so the 0x55 filler after the noise must not change the levels.
TEST_F(SpectrumTest, ChunkSizesByFrameSize) {
    const struct {
        std::size_t block_align;
        bool analysed;
    } cases[] = {
        {2, false},  // mono 16-bit: 512 words, dropped
        {3, false},  // mono 24-bit: 768 words, dropped
        {4, true},   // mono float: exactly 1024 words
        {6, true},   // stereo 24-bit: 1536 words, the first 1024 analysed
        {8, true},   // stereo float: 2048 words, the first 1024 analysed
    };
    const std::vector<float> words = noise_words();
    for (const auto& [block_align, analysed] : cases) {
        std::vector<std::byte> chunk(block_align * 1024, std::byte{0x55});
        const auto head = float_bytes(words);
        // For 2- and 3-byte frames the chunk is smaller than the noise, so it stays all filler. It
        // is refused by its size either way.
        if (chunk.size() >= head.size()) {
            std::memcpy(chunk.data(), head.data(), head.size());
        }
        FrequencyBands fresh = make_frequency_bands();
        const auto levels = analyser.analyse_chunk(chunk, STEREO_48K, fresh);
        EXPECT_EQ(levels.has_value(), analysed) << "block align " << block_align;
        if (levels) {
            FrequencyBands reference = make_frequency_bands();
            EXPECT_EQ(*levels, analyser.analyse_chunk(head, STEREO_48K, reference).value())
                << "only the first 1024 words count, block align " << block_align;
        } else {
            EXPECT_TRUE(fresh[0].history.empty()) << "a dropped chunk leaves the bands alone";
        }
    }
}

// At 96000, band 0 covers bin 0 alone, and bin 0 of an all-ones chunk equals the window's sum. The
// level matches that sum only if each group of four bytes is read low byte first.
TEST(SpectrumWords, AreLittleEndianFloatPatterns) {
    // 1.0f is 0x3F800000: bytes 00 00 80 3F. A DC chunk of it gives band 0 = Σ window.
    std::vector<std::byte> chunk(FFT_SIZE * 4);
    for (std::size_t n = 0; n < FFT_SIZE; ++n) {
        chunk[n * 4 + 2] = std::byte{0x80};
        chunk[n * 4 + 3] = std::byte{0x3F};
    }
    SpectrumAnalyser analyser;
    FrequencyBands bands = make_frequency_bands();
    const auto levels = analyser.analyse_chunk(chunk, STEREO_48K, bands);
    ASSERT_TRUE(levels);
    double window_sum = 0.0;
    for (std::size_t n = 0; n < FFT_SIZE; ++n) {
        window_sum +=
            0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / 1023.0));
    }
    EXPECT_NEAR((*levels)[0], window_sum, window_sum * 1e-5);
}

}  // namespace
}  // namespace veltra::audio
