// Costs of the matrix pipeline on the lamp's usual work: a built-in animation
// (360 × 72, decoded from its file and scaled to 40 × 8) and one resize of a
// 360 × 72 RGBA canvas to 40 × 8.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "gif_parser/gif_parser.hpp"
#include "gif_parser/picture.hpp"

namespace {

using namespace veltra::gif_parser;

struct ResourceFolder final : veltra::platform::AppHandle {
    std::optional<std::filesystem::path> resource_dir() const override {
        return VELTRA_RESOURCES_DIR;
    }
};

void decode_builtin_gif(benchmark::State& state) {
    const ResourceFolder app;
    for (auto _ : state) {
        auto frames = parse_gif(app, "1.gif", std::nullopt, std::nullopt);
        if (!frames) {
            state.SkipWithError(frames.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(frames->data());
    }
}
BENCHMARK(decode_builtin_gif)->Unit(benchmark::kMicrosecond);

void resize_canvas_to_matrix(benchmark::State& state) {
    Picture8 canvas{360, 72, 4, {}};
    canvas.samples.resize(canvas.pixel_count() * 4);
    for (std::size_t i = 0; i < canvas.samples.size(); ++i) {
        canvas.samples[i] = static_cast<std::uint8_t>(i * 31 % 251);
    }
    for (auto _ : state) {
        auto scaled = resample_to_size(canvas, DEFAULT_MATRIX_WIDTH, DEFAULT_MATRIX_HEIGHT);
        benchmark::DoNotOptimize(scaled.samples.data());
    }
}
BENCHMARK(resize_canvas_to_matrix)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
