// One grab of the whole screen through each X11 layer: an XShm image (the
// "duplication" layer) and XGetImage (the fallback). Needs DISPLAY.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "capture/linux/x11_screen_layers.hpp"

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

}  // namespace

BENCHMARK(grab_xshm)->Unit(benchmark::kMillisecond);
BENCHMARK(grab_xgetimage)->Unit(benchmark::kMillisecond);
