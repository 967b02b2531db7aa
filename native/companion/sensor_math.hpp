#pragma once
// Readings that come from two samples of a counter, shared by every source.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace veltra::companion {

using SampleTime = std::chrono::steady_clock::time_point;

// Processor time counters: `busy` and `total` in the same unit (jiffies,
// 100 ns ticks, ...), both only ever growing.
struct CpuTimes {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
};

// The busy share between two readings in percent; empty when no time passed
// or a counter went backwards (a CPU came back online, counters were reset).
std::optional<double> load_between(const CpuTimes& before, const CpuTimes& after);

// An energy counter in microjoules at a point in time.
struct EnergyReading {
    std::uint64_t microjoules = 0;
    SampleTime at;
};

// The mean power between two readings in watts. A counter that wrapped is
// unwrapped with its range (the value at which it starts again from 0);
// without the range, or when no time passed, there is no reading.
std::optional<double> power_between(const EnergyReading& before, const EnergyReading& after,
                                    std::optional<std::uint64_t> range);

// `value` rounded to `decimals` places, halves away from zero.
double rounded(double value, int decimals);

// kibibytes → the "GB" that memory figures are given in (GiB), two decimals.
double gigabytes_from_kib(std::uint64_t kib);
double gigabytes_from_bytes(std::uint64_t bytes);

// A processor's name as the dashboard shows it: without "(R)", "(TM)", "®"
// and "™", trimmed.
std::string processor_display_name(std::string name);

}  // namespace veltra::companion
