// One device stalled (each write takes 0.9 s) and streamed at 10 writes a
// second without waiting, beside another device written every 150 ms, each of
// its writes awaited: how long the other device's writes wait, and whether the
// stalled device's unanswered calls and the process's memory stay flat. Runs
// for VELTRA_STALL_SECONDS (60 by default) and prints each figure beside the
// one measured before the device calls had lines of their own.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "hid/tests/simulator_files.hpp"
#include "hid/tests/write_load.hpp"

namespace {

using namespace veltra::hid::test_support;
using Clock = std::chrono::steady_clock;
using Answer = std::future<veltra::commands::CommandAnswer>;

double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    double pages = 0;
    double resident = 0;
    statm >> pages >> resident;
    return resident * 4096.0 / (1024.0 * 1024.0);
}

std::chrono::seconds run_length() {
    const char* seconds = std::getenv("VELTRA_STALL_SECONDS");
    return std::chrono::seconds(seconds != nullptr ? std::max(5, std::atoi(seconds)) : 60);
}

// The calls to the stalled device not yet answered; drops the answered ones.
std::size_t unanswered(std::deque<Answer>& answers, std::size_t& busy) {
    std::erase_if(answers, [&](Answer& answer) {
        if (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            return false;
        }
        busy += answer.get().has_value() ? 0 : 1;
        return true;
    });
    return answers.size();
}

double percentile(std::vector<double> values, double share) {
    std::ranges::sort(values);
    if (values.empty()) {
        return 0;
    }
    const double last = static_cast<double>(values.size() - 1);
    return values[static_cast<std::size_t>(share * last)];
}

struct StallRun {
    std::vector<double> other_ms;              // each awaited write to the other device
    std::vector<std::size_t> stalled_waiting;  // a sample a second
    std::vector<double> rss_mib;               // a sample a second
    std::size_t busy = 0;                      // calls to the stalled device answered busy
};

StallRun stall_beside(CommandPath& path, std::chrono::seconds length) {
    StallRun run;
    std::deque<Answer> stalled;
    const std::string to_stalled = write_arguments_text("STALLED", numbered_report(0, 0));
    const std::string to_other = write_arguments_text("OTHER", numbered_report(1, 0));
    std::jthread other([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            const auto asked = Clock::now();
            path.call("write_to_hid_device_by_serial", to_other);
            run.other_ms.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
            std::this_thread::sleep_until(asked + std::chrono::milliseconds(150));
        }
    });
    const auto started = Clock::now();
    for (int tick = 0; Clock::now() - started < length; ++tick) {
        stalled.push_back(path.start("write_to_hid_device_by_serial", to_stalled));
        if (tick % 10 == 9) {
            run.stalled_waiting.push_back(unanswered(stalled, run.busy));
            run.rss_mib.push_back(resident_mib());
        }
        std::this_thread::sleep_until(started + (tick + 1) * std::chrono::milliseconds(100));
    }
    other.request_stop();
    other.join();
    return run;
}

void BM_StalledDeviceBesideAnother(benchmark::State& state) {
    SimulatorFiles devices;
    devices.write(
        sim_description({sim_interface(1, 2, "STALLED", "sim:stalled", {{"write_delay_ms", 900}}),
                         sim_interface(1, 3, "OTHER", "sim:other")}));
    for (auto _ : state) {
        CommandPath path(devices.description(), false);
        if (!path.connect_devices(2)) {
            state.SkipWithError("the two devices did not connect");
            return;
        }
        const StallRun run = stall_beside(path, run_length());
        const double median = percentile(run.other_ms, 0.5);
        const double worst = percentile(run.other_ms, 1.0);
        const auto first =
            run.stalled_waiting.at(std::min<std::size_t>(9, run.stalled_waiting.size() - 1));
        const auto last = run.stalled_waiting.back();
        const double rss_first = run.rss_mib.at(std::min<std::size_t>(9, run.rss_mib.size() - 1));
        const double rss_last = run.rss_mib.back();
        state.counters["other_median_ms"] = median;
        state.counters["other_worst_ms"] = worst;
        state.counters["stalled_unanswered_at_10s"] = static_cast<double>(first);
        state.counters["stalled_unanswered_at_end"] = static_cast<double>(last);
        state.counters["rss_growth_mib"] = rss_last - rss_first;
        // "before": the same run when every device call took the device map's
        // lock for the whole call (60 s, 8 cores).
        fmt::print(
            "other device's writes: median {:.2f} ms (before: 8098 ms, goal <= 10), "
            "worst {:.2f} ms (before: 86426 ms, goal <= 50)\n",
            median, worst);
        fmt::print(
            "stalled device's unanswered calls: {} at 10 s, {} at the end "
            "(before: 90 and 534); {} answered busy\n",
            first, last, run.busy);
        fmt::print(
            "resident memory: {:.1f} MiB at 10 s, {:.1f} MiB at the end "
            "(before: 5.2 and 5.5)\n",
            rss_first, rss_last);
        // Before the lines, the backlog takes minutes to drain once the run ends.
        std::fflush(stdout);
    }
}
BENCHMARK(BM_StalledDeviceBesideAnother)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
