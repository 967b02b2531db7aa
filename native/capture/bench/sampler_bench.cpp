// The sampler's cost for one 1920 × 1080 frame: the edge strips (preview) and
// the inner rectangle (full), for the grids the pages use.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "capture/sampler.hpp"

namespace {

using veltra::capture::compute_screen_colors;
using veltra::capture::FrameView;
using veltra::capture::GridShape;

// A frame with a gradient, so that the medians have work to do.
std::vector<std::uint8_t> gradient_frame(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> bytes(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t p = (std::size_t{y} * width + x) * 4;
            bytes[p] = static_cast<std::uint8_t>(x * 7 + y);
            bytes[p + 1] = static_cast<std::uint8_t>(x + y * 3);
            bytes[p + 2] = static_cast<std::uint8_t>(x ^ y);
        }
    }
    return bytes;
}

void sample_1080p(benchmark::State& state) {
    static const std::vector<std::uint8_t> frame = gradient_frame(1920, 1080);
    const GridShape grid{static_cast<std::uint32_t>(state.range(0)),
                         static_cast<std::uint32_t>(state.range(1)), state.range(2) != 0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(compute_screen_colors(FrameView{frame, 1920, 1080}, grid));
    }
}

}  // namespace

// rows, cols, preview (1) or full (0)
BENCHMARK(sample_1080p)
    ->ArgNames({"rows", "cols", "preview"})
    ->Args({9, 16, 1})
    ->Args({9, 16, 0})
    ->Args({64, 64, 1})
    ->Args({64, 64, 0})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
