// The sampler's cost for one 1920 × 1080 frame: the edge strips (preview) and
// the inner rectangle (full), for the grids the pages use. Beside it the
// earlier method, three sorted lists per cell with nth_element, as the
// reference: the program checks that both give the same colours and prints
// how much faster the counting median is.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "capture/bench/ratio_reporter.hpp"
#include "capture/sampler.hpp"

namespace {

using veltra::capture::CellRect;
using veltra::capture::compute_screen_colors;
using veltra::capture::FrameView;
using veltra::capture::GridShape;
using veltra::capture::Rgb;

constexpr std::uint32_t WIDTH = 1920;
constexpr std::uint32_t HEIGHT = 1080;

// A frame with a gradient, so that the medians have work to do.
std::vector<std::uint8_t> gradient_frame(std::uint32_t width, std::uint32_t height) {
    // Four bytes per pixel; the fourth byte of each pixel is left zero.
    std::vector<std::uint8_t> bytes(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t p = (std::size_t{y} * width + x) * 4;
            // Each channel has its own formula, so each gets its own gradient. Values wrap modulo
            // 256: x = 100, y = 10 gives 710 % 256 = 198 in the first byte.
            bytes[p] = static_cast<std::uint8_t>(x * 7 + y);
            bytes[p + 1] = static_cast<std::uint8_t>(x + y * 3);
            bytes[p + 2] = static_cast<std::uint8_t>(x ^ y);
        }
    }
    return bytes;
}

// Built once on first use, which happens in main's check before any benchmark, so building the
// frame is never timed.
const std::vector<std::uint8_t>& frame() {
    static const std::vector<std::uint8_t> bytes = gradient_frame(WIDTH, HEIGHT);
    return bytes;
}

// The earlier method: each cell's channels in three lists, the element at
// index n / 2 of each picked with nth_element.
std::vector<Rgb> reference_colors(FrameView view, GridShape grid) {
    // Cells with no rectangle, or with no sample bright enough, stay black.
    std::vector<Rgb> colors(std::size_t{grid.rows} * grid.cols, Rgb{0, 0, 0});
    // The three lists are cleared and reused for each cell, so they allocate only while they grow.
    std::vector<std::uint8_t> lists[3];
    for (std::uint32_t row = 0; row < grid.rows; ++row) {
        for (std::uint32_t col = 0; col < grid.cols; ++col) {
            const auto rect = veltra::capture::cell_rect(view.width, view.height, grid, row, col);
            if (!rect) {
                continue;
            }
            for (auto& list : lists) {
                list.clear();
            }
            // Every second pixel of every second row is sampled.
            for (std::uint64_t y = rect->y0; y < rect->y1; y += 2) {
                for (std::uint64_t x = rect->x0; x < rect->x1; x += 2) {
                    const std::uint64_t p = (y * view.width + x) * 4;
                    // Skips a pixel whose four bytes would reach past the end of the buffer.
                    if (p + 3 >= view.bytes.size()) {
                        continue;
                    }
                    // Bytes are read in reverse, so each pixel is taken as blue, green, red in
                    // memory.
                    const std::uint8_t rgb[3] = {view.bytes[p + 2], view.bytes[p + 1],
                                                 view.bytes[p]};
                    // A pixel is kept only when its brightest channel is at least 12. All three
                    // channels are pushed together, so the lists always have equal length and
                    // checking one for emptiness is enough.
                    if (std::max({rgb[0], rgb[1], rgb[2]}) >= 12) {
                        for (int c = 0; c < 3; ++c) {
                            lists[c].push_back(rgb[c]);
                        }
                    }
                }
            }
            if (lists[0].empty()) {
                continue;
            }
            Rgb& color = colors[std::size_t{row} * grid.cols + col];
            for (int c = 0; c < 3; ++c) {
                // Index n / 2 picks the upper of the two middle values for an even count: with 4
                // values it is index 2. Each channel's median is chosen on its own, so the colour
                // need not match any single sampled pixel.
                auto mid = lists[c].begin() + static_cast<std::ptrdiff_t>(lists[c].size() / 2);
                std::nth_element(lists[c].begin(), mid, lists[c].end());
                color[c] = *mid;
            }
        }
    }
    return colors;
}

// Benchmark arguments 0, 1 and 2 become rows, cols and preview, with any nonzero preview meaning
// true.
GridShape grid_of(const benchmark::State& state) {
    return {static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)),
            state.range(2) != 0};
}

void sample_1080p(benchmark::State& state) {
    const GridShape grid = grid_of(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(compute_screen_colors(FrameView{frame(), WIDTH, HEIGHT}, grid));
    }
}

void reference_1080p(benchmark::State& state) {
    const GridShape grid = grid_of(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(reference_colors(FrameView{frame(), WIDTH, HEIGHT}, grid));
    }
}

// Must list the same four grids as on_the_grids, so the names built by name_of match the
// registered benchmarks.
const std::vector<GridShape> GRIDS = {
    {9, 16, true}, {9, 16, false}, {64, 64, true}, {64, 64, false}};

// For {9, 16, true} and "sample_1080p" this gives "sample_1080p/rows:9/cols:16/preview:1", the
// name Google Benchmark gives a run with these ArgNames.
std::string name_of(const char* bench, GridShape grid) {
    return std::string(bench) + "/rows:" + std::to_string(grid.rows) +
           "/cols:" + std::to_string(grid.cols) + "/preview:" + (grid.preview ? "1" : "0");
}

}  // namespace

// rows, cols, preview (1) or full (0)
void on_the_grids(benchmark::internal::Benchmark* bench) {
    // Registers each grid shape in both preview and full form, reported in milliseconds.
    bench->ArgNames({"rows", "cols", "preview"})
        ->Args({9, 16, 1})
        ->Args({9, 16, 0})
        ->Args({64, 64, 1})
        ->Args({64, 64, 0})
        ->Unit(benchmark::kMillisecond);
}
BENCHMARK(sample_1080p)->Apply(on_the_grids);
BENCHMARK(reference_1080p)->Apply(on_the_grids);

// The colour check runs before the benchmarks, and a mismatch sets the exit code, but the
// benchmarks still run.
int main(int argc, char** argv) {
    int mismatches = 0;
    for (const GridShape grid : GRIDS) {
        const FrameView view{frame(), WIDTH, HEIGHT};
        if (compute_screen_colors(view, grid) != reference_colors(view, grid)) {
            std::printf("colours differ from the reference for %s\n",
                        name_of("grid", grid).c_str());
            ++mismatches;
        }
    }
    std::printf("colours identical to the reference: %s\n", mismatches == 0 ? "yes" : "NO");

    benchmark::Initialize(&argc, argv);
    // Passed to RunSpecifiedBenchmarks so it records each run's time for the ratios printed
    // afterwards.
    veltra::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const GridShape grid : GRIDS) {
        reporter.print_ratio("reference / counting median, " + name_of("1080p", grid),
                             name_of("reference_1080p", grid), name_of("sample_1080p", grid));
    }
#ifndef _WIN32
    // When no benchmarks with these names have run in this program, this ratio line reads "not
    // measured".
    reporter.print_ratio("X11 grab + sample from the shared image / one memcpy of the frame",
                         "grab_and_sample_in_place", "memcpy_frame");
    reporter.print_ratio("X11 grab + copy + sample (before) / one memcpy of the frame",
                         "grab_copy_and_sample", "memcpy_frame");
#endif
    benchmark::Shutdown();
    return mismatches == 0 ? 0 : 1;
}
