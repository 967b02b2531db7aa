// The software cost of one `write_to_hid_device_by_serial` of 20 bytes through
// the whole native path: the JSON argument text parsed, the dispatcher, the
// task, the blocking pool, the manager, the simulated device and the encoded
// answer, awaited by the caller. And a sustained run of 8 callers, each writing
// numbered reports and awaiting every answer, whose report log is then checked
// for lost and duplicated reports. And the monitor tick's burst as the tray
// sees it: twelve writes started together, then a pause. The figures are
// printed; nothing is asserted about time.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "hid/tests/write_load.hpp"

namespace {

using namespace veltra::hid::test_support;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPaddedLength = 65;  // the shipped devices' output report length

void write_by_serial(benchmark::State& state, bool log_reports) {
    CommandPath path(VELTRA_HID_SHIPPED_DEVICES, log_reports);
    const auto serials = path.connect_devices(1);
    if (!serials) {
        state.SkipWithError(serials.error().c_str());
        return;
    }
    const std::string arguments = write_arguments_text(serials->front(), numbered_report(0, 0));
    const std::string expected = std::to_string(kPaddedLength);
    std::int64_t failed = 0;
    for (auto _ : state) {
        const auto answer = path.call("write_to_hid_device_by_serial", arguments);
        failed += answer && *answer == expected ? 0 : 1;
    }
    if (failed != 0) {
        state.SkipWithError("a write was not answered with its count");
    }
}

// The simulator's report log (one appended file line per report) is a cost
// real devices do not have; the second figure leaves it out.
void BM_WriteBySerial20Bytes_WholePath(benchmark::State& state) {
    write_by_serial(state, true);
}
BENCHMARK(BM_WriteBySerial20Bytes_WholePath)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_WriteBySerial20Bytes_WholePath_NoLog(benchmark::State& state) {
    write_by_serial(state, false);
}
BENCHMARK(BM_WriteBySerial20Bytes_WholePath_NoLog)->UseRealTime()->Unit(benchmark::kMicrosecond);

// 8 callers for about 2 s, then the log is read back.
void BM_SustainedWrites_8Callers(benchmark::State& state) {
    constexpr std::size_t kCallers = 8;
    const auto duration = std::chrono::seconds(2);
    for (auto _ : state) {
        CommandPath path(VELTRA_HID_SHIPPED_DEVICES);
        const auto serials = path.connect_devices(kCallers);
        if (!serials) {
            state.SkipWithError(serials.error().c_str());
            return;
        }
        const auto deadline = Clock::now() + duration;
        const WriteRun run = run_numbered_writes(
            path, *serials, kPaddedLength,
            [deadline](std::size_t, std::uint32_t) { return Clock::now() < deadline; });
        const DeliveryTally tally = tally_report_log(path.report_log(), *serials, run.answered);

        std::size_t answered = 0;
        for (const std::uint32_t count : run.answered) {
            answered += count;
        }
        const double seconds = std::chrono::duration<double>(run.elapsed).count();
        state.counters["writes"] = static_cast<double>(answered);
        state.counters["writes_per_s"] = static_cast<double>(answered) / seconds;
        state.counters["failed"] = static_cast<double>(run.failed);
        state.counters["lost"] = static_cast<double>(tally.lost);
        state.counters["duplicated"] = static_cast<double>(tally.duplicated);
        state.counters["stray"] = static_cast<double>(tally.stray);
        if (run.failed != 0 || tally.lost != 0 || tally.duplicated != 0 || tally.stray != 0) {
            state.SkipWithError("reports were lost, duplicated or unanswered");
        }
    }
}
BENCHMARK(BM_SustainedWrites_8Callers)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

long context_switches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

// One tick of the hardware monitor in the tray: a report to each of the twelve
// digit displays, started one after another without waiting, all answered,
// then a quiet spell in which the pools go back to sleep. The CPU time is the
// whole process's per burst, spinning and waking included: that, not the
// latency, is what the resting application pays every second.
void BM_TickBurst_12Devices(benchmark::State& state) {
    constexpr std::size_t kDevices = 12;
    const auto quiet_spell = std::chrono::milliseconds(5);
    CommandPath path(VELTRA_HID_SHIPPED_DEVICES);
    const auto serials = path.connect_devices(kDevices);
    if (!serials) {
        state.SkipWithError(serials.error().c_str());
        return;
    }
    std::vector<std::string> arguments;
    for (const std::string& serial : *serials) {
        arguments.push_back(write_arguments_text(serial, numbered_report(0, 0)));
    }
    const std::string expected = std::to_string(kPaddedLength);
    std::int64_t failed = 0;
    const long switches_before = context_switches();
    for (auto _ : state) {
        std::vector<std::future<veltra::commands::CommandAnswer>> answers;
        for (const std::string& text : arguments) {
            answers.push_back(path.start("write_to_hid_device_by_serial", text));
        }
        for (auto& answer : answers) {
            const auto got = answer.get();
            failed += got && *got == expected ? 0 : 1;
        }
        std::this_thread::sleep_for(quiet_spell);
    }
    state.counters["switches_per_burst"] =
        benchmark::Counter(static_cast<double>(context_switches() - switches_before) /
                           static_cast<double>(state.iterations()));
    if (failed != 0) {
        state.SkipWithError("a write was not answered with its count");
    }
}
BENCHMARK(BM_TickBurst_12Devices)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
