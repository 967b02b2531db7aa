// One grab of the whole screen through each X11 layer: an XShm image (the
// "duplication" layer) and XGetImage (the fallback); and a whole frame of
// the capture loop, grab and sampling, beside one memcpy of the frame.
// Needs DISPLAY (a 1920 × 1080 screen for the figures that matter).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "capture/linux/x11_screen_layers.hpp"
#include "capture/sampler.hpp"

namespace {

using namespace veltra::capture;

void grab_xshm(benchmark::State& state) {
    auto output = x11::make_xshm_layer()->open_output();
    if (!output) {
        state.SkipWithError("no X display");
        return;
    }
    auto session = (*output)->create_duplication();
    if (!session) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    std::vector<std::uint8_t> buffer;
    for (auto _ : state) {
        if (!(*session)->acquire_frame() || !(*session)->read_frame(buffer)) {
            state.SkipWithError("the grab failed");
            return;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    const auto mode = (*output)->display_mode();
    if (mode) {
        state.SetLabel(std::to_string(mode->width) + "x" + std::to_string(mode->height));
    }
}

void grab_xgetimage(benchmark::State& state) {
    const ScreenSize size = x11::make_screen_metrics()->primary_screen_size();
    auto capture = x11::make_xgetimage_layer()->open(size);
    if (size.width == 0 || !capture) {
        state.SkipWithError("no X display");
        return;
    }
    std::vector<std::uint8_t> buffer(std::size_t{size.width} * size.height * 4);
    for (auto _ : state) {
        if (!(*capture)->copy_screen() || (*capture)->read_lines(buffer) <= 0) {
            state.SkipWithError("the grab failed");
            return;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height));
}

// One frame as the capture loop handles it: the grab, then the edge colours
// of a 9 × 16 grid, sampled from the shared-memory image itself (in_place)
// or from a copy of it (copied, as before).
void grab_and_sample(benchmark::State& state, bool in_place) {
    auto output = x11::make_xshm_layer()->open_output();
    const auto mode = output ? (*output)->display_mode() : std::unexpected(std::string());
    auto session =
        output ? (*output)->create_duplication() : std::unexpected(std::string("no X display"));
    if (!session || !mode) {
        state.SkipWithError("no X display");
        return;
    }
    std::vector<std::uint8_t> buffer;
    for (auto _ : state) {
        std::span<const std::uint8_t> frame;
        if (!(*session)->acquire_frame()) {
            state.SkipWithError("the grab failed");
            return;
        }
        if (in_place) {
            frame = (*session)->frame_bytes(buffer).value_or(std::span<const std::uint8_t>());
        } else if ((*session)->read_frame(buffer)) {
            frame = buffer;
        }
        benchmark::DoNotOptimize(
            compute_screen_colors(FrameView{frame, mode->width, mode->height}, {9, 16, true}));
    }
    state.SetLabel(std::to_string(mode->width) + "x" + std::to_string(mode->height));
}

void grab_and_sample_in_place(benchmark::State& state) {
    grab_and_sample(state, true);
}
void grab_copy_and_sample(benchmark::State& state) {
    grab_and_sample(state, false);
}

// The yardstick: one memcpy of a frame of the screen's size.
void memcpy_frame(benchmark::State& state) {
    const ScreenSize size = x11::make_screen_metrics()->primary_screen_size();
    const std::size_t bytes = std::size_t{size.width} * size.height * 4;
    if (bytes == 0) {
        state.SkipWithError("no X display");
        return;
    }
    std::vector<std::uint8_t> from(bytes, 7);
    std::vector<std::uint8_t> to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(grab_xshm)->Unit(benchmark::kMillisecond);
BENCHMARK(grab_xgetimage)->Unit(benchmark::kMillisecond);
BENCHMARK(grab_and_sample_in_place)->Unit(benchmark::kMillisecond);
BENCHMARK(grab_copy_and_sample)->Unit(benchmark::kMillisecond);
BENCHMARK(memcpy_frame)->Unit(benchmark::kMillisecond);
