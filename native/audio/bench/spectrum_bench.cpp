// The analysis of one chunk, as the audio thread runs it once per 1024 frames.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/spectrum.hpp"

namespace {

using veltra::audio::FFT_SIZE;

// A stereo chunk of float samples: a tone with a little of a second one.
std::vector<std::byte> stereo_chunk() {
    std::vector<float> samples(FFT_SIZE * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto t = static_cast<float>(i / 2) / 48000.0F;
        samples[i] =
            0.5F * std::sin(6.2831855F * 440.0F * t) + 0.1F * std::sin(6.2831855F * 5000.0F * t);
    }
    std::vector<std::byte> bytes(samples.size() * sizeof(float));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

void BM_AnalyseStereoChunk(benchmark::State& state) {
    const std::vector<std::byte> chunk = stereo_chunk();
    veltra::audio::SpectrumAnalyser analyser;
    auto bands = veltra::audio::make_frequency_bands();
    for (auto _ : state) {
        auto levels = analyser.analyse_chunk(chunk, 96000.0F, bands);
        benchmark::DoNotOptimize(levels);
    }
}
BENCHMARK(BM_AnalyseStereoChunk);

// The analyser made per chunk instead of once per thread: plan and window included.
void BM_AnalyseWithFreshPlan(benchmark::State& state) {
    const std::vector<std::byte> chunk = stereo_chunk();
    auto bands = veltra::audio::make_frequency_bands();
    for (auto _ : state) {
        veltra::audio::SpectrumAnalyser analyser;
        auto levels = analyser.analyse_chunk(chunk, 96000.0F, bands);
        benchmark::DoNotOptimize(levels);
    }
}
BENCHMARK(BM_AnalyseWithFreshPlan);

}  // namespace

BENCHMARK_MAIN();
