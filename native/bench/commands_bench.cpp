// Encoding of the two largest answers (a screen colour snapshot, a list of GIF
// frames) with our writer and with a JSON tree, and the cost of taking a
// write's arguments and dispatching it.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "commands/encode.hpp"
#include "commands/task_runner.hpp"

namespace {

using namespace veltra::commands;
using nlohmann::json;

using RgbPixel = std::array<std::uint8_t, 3>;
using ColorSnapshot = std::tuple<std::uint32_t, std::uint32_t, std::vector<RgbPixel>>;

// Test value for the frame-list encoding. visit_fields names its three fields with the same keys,
// in the same order, that frames_tree uses.
struct GifFrame {
    std::uint32_t frame_index = 0;
    std::uint32_t delay_ms = 0;
    std::vector<RgbPixel> pixels;

    // Calls the visitor with each field's name and value. These names must match frames_tree's
    // keys for outputs_agree to pass.
    template <class V>
    void visit_fields(V&& v) const {
        v("frame_index", frame_index);
        v("delay_ms", delay_ms);
        v("pixels", pixels);
    }
};

// Produces the same pixels for the same seed. The seed is scrambled once, then each channel
// advances a linear congruential step and keeps the top eight bits of the state; seed 0 starts the
// state at 1.
std::vector<RgbPixel> make_pixels(std::size_t count, std::uint32_t seed) {
    std::vector<RgbPixel> pixels(count);
    std::uint32_t state = seed * 2654435761u + 1;
    for (RgbPixel& pixel : pixels) {
        for (std::uint8_t& channel : pixel) {
            state = state * 1664525u + 1013904223u;
            channel = static_cast<std::uint8_t>(state >> 24);
        }
    }
    return pixels;
}

// Holds width, height and 64 × 64 = 4096 pixels from seed 1.
ColorSnapshot make_snapshot() {
    return {64, 64, make_pixels(64 * 64, 1)};
}

// Builds 100 frames, each with a 100 ms delay and 320 pixels seeded by its index, so no two frames
// share pixels.
std::vector<GifFrame> make_frames() {
    std::vector<GifFrame> frames;
    for (std::uint32_t i = 0; i < 100; ++i) {
        frames.push_back({i, 100, make_pixels(40 * 8, i)});
    }
    return frames;
}

// Each pixel becomes an array of three numbers.
json pixels_tree(const std::vector<RgbPixel>& pixels) {
    json grid = json::array();
    for (const RgbPixel& pixel : pixels) {
        grid.push_back(json::array({pixel[0], pixel[1], pixel[2]}));
    }
    return grid;
}

// A JSON array of width, height and the pixel grid, in the tuple's order.
json snapshot_tree(const ColorSnapshot& snapshot) {
    return json::array(
        {std::get<0>(snapshot), std::get<1>(snapshot), pixels_tree(std::get<2>(snapshot))});
}

json frames_tree(const std::vector<GifFrame>& frames) {
    json list = json::array();
    for (const GifFrame& frame : frames) {
        list.push_back({{"frame_index", frame.frame_index},
                        {"delay_ms", frame.delay_ms},
                        {"pixels", pixels_tree(frame.pixels)}});
    }
    return list;
}

// Each Writer/JsonTree pair encodes the same data that outputs_agree checks, so their times
// compare only the encoding path.
void BM_EncodeSnapshot_Writer(benchmark::State& state) {
    const ColorSnapshot snapshot = make_snapshot();
    for (auto _ : state) {
        benchmark::DoNotOptimize(encode(snapshot));
    }
}
BENCHMARK(BM_EncodeSnapshot_Writer);

// Both building the tree and dumping it are timed in every iteration.
void BM_EncodeSnapshot_JsonTree(benchmark::State& state) {
    const ColorSnapshot snapshot = make_snapshot();
    for (auto _ : state) {
        benchmark::DoNotOptimize(snapshot_tree(snapshot).dump());
    }
}
BENCHMARK(BM_EncodeSnapshot_JsonTree);

void BM_EncodeGifFrames_Writer(benchmark::State& state) {
    const std::vector<GifFrame> frames = make_frames();
    for (auto _ : state) {
        benchmark::DoNotOptimize(encode(frames));
    }
}
BENCHMARK(BM_EncodeGifFrames_Writer);

void BM_EncodeGifFrames_JsonTree(benchmark::State& state) {
    const std::vector<GifFrame> frames = make_frames();
    for (auto _ : state) {
        benchmark::DoNotOptimize(frames_tree(frames).dump());
    }
}
BENCHMARK(BM_EncodeGifFrames_JsonTree);

// A synchronous command shaped like a device write, so that decoding and the
// body run inside the dispatch call and nothing waits on another thread.
constexpr std::array bench_table = {
    command_row("bench_write_by_serial", CommandKind::Sync,
                {{"serialNumber", ArgType::Text}, {"data", ArgType::Bytes}}),
};

// Holds 64 values of i * 3 % 256, all within byte range as the Bytes argument declares. For
// example, index 100 gives 300 % 256 = 44.
json write_args() {
    std::vector<int> data(64);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<int>(i * 3 % 256);
    }
    return {{"serialNumber", "VLT-0001"}, {"data", data}};
}

CallContext bench_context() {
    return CallContext{nullptr, "main"};
}

// The synchronous row answers inside dispatch. After the loop, the sink's count must therefore
// equal the iteration count.
void BM_DecodeAndDispatch_Sync64Bytes(benchmark::State& state) {
    TaskRunner runner(1, 1);
    CommandDispatcher dispatcher(runner, bench_table);
    dispatcher.register_sync(
        "bench_write_by_serial", [](const Arguments& args, const CallContext&) -> CommandAnswer {
            benchmark::DoNotOptimize(args.get<std::vector<std::uint8_t>>("data").size());
            return "64";
        });
    const json args = write_args();
    benchmark::IterationCount answered = 0;
    // Answers that convert to false are not counted, so such an answer also trips the check below.
    const Responder::Sink sink = [&answered](CommandAnswer answer) { answered += answer ? 1 : 0; };
    for (auto _ : state) {
        // The bridge hands over its own parsed arguments; copying them stands in for that.
        dispatcher.dispatch(
            Request{"bench_write_by_serial", args, bench_context(), Responder(sink)});
    }
    if (answered != state.iterations()) {
        state.SkipWithError("a call was not answered");
    }
}
BENCHMARK(BM_DecodeAndDispatch_Sync64Bytes);

// Like the benchmark above, but each iteration also parses the dumped text, so JSON parsing is
// part of the measured cost. The text itself is produced once, outside the loop.
void BM_ParseDecodeAndDispatch_Sync64Bytes(benchmark::State& state) {
    TaskRunner runner(1, 1);
    CommandDispatcher dispatcher(runner, bench_table);
    dispatcher.register_sync(
        "bench_write_by_serial",
        [](const Arguments&, const CallContext&) -> CommandAnswer { return "64"; });
    const std::string text = write_args().dump();
    const Responder::Sink sink = [](CommandAnswer answer) { benchmark::DoNotOptimize(answer); };
    for (auto _ : state) {
        dispatcher.dispatch(
            Request{"bench_write_by_serial", json::parse(text), bench_context(), Responder(sink)});
    }
}
BENCHMARK(BM_ParseDecodeAndDispatch_Sync64Bytes);

// The real asynchronous row: hand-off to a worker and back, answer awaited.
void BM_DispatchAsyncRoundTrip_64Bytes(benchmark::State& state) {
    // A default TaskRunner and a dispatcher built without bench_table, so the call goes through
    // the asynchronous row registered below.
    TaskRunner runner;
    CommandDispatcher dispatcher(runner);
    dispatcher.register_async(
        "write_to_hid_device_by_serial", [](Arguments args, CallContext, Responder responder) {
            responder.send(std::to_string(args.get<std::vector<std::uint8_t>>("data").size()));
        });
    const json args = write_args();
    for (auto _ : state) {
        // A fresh promise for each iteration, held by shared_ptr so every copy of the Responder's
        // lambda points at it. get below blocks until the worker answers, so each iteration spans
        // the full round trip.
        auto done = std::make_shared<std::promise<CommandAnswer>>();
        auto answer = done->get_future();
        dispatcher.dispatch(Request{"write_to_hid_device_by_serial", args, bench_context(),
                                    Responder([done](CommandAnswer a) { done->set_value(a); })});
        benchmark::DoNotOptimize(answer.get());
    }
}
// Real time is measured because the main thread spends the iteration blocked, and its CPU time
// would leave out the worker's share.
BENCHMARK(BM_DispatchAsyncRoundTrip_64Bytes)->UseRealTime();

// Both writers must produce the same JSON, or the comparison means nothing.
bool outputs_agree() {
    const ColorSnapshot snapshot = make_snapshot();
    const std::vector<GifFrame> frames = make_frames();
    // The snapshot is compared as text, so the writer must match dump byte for byte. The frames
    // are compared as parsed JSON, so key order and spacing may differ there.
    const bool snapshot_same = encode(snapshot) == snapshot_tree(snapshot).dump();
    const bool frames_same = json::parse(encode(frames)) == frames_tree(frames);
    if (!snapshot_same || !frames_same) {
        std::fprintf(stderr, "the writer and the JSON tree disagree\n");
    }
    return snapshot_same && frames_same;
}

}  // namespace

// Agreement is checked before any benchmark runs, and a mismatch exits with 1. Unrecognised
// arguments also exit with 1.
int main(int argc, char** argv) {
    if (!outputs_agree()) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
