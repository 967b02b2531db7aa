// Costs of the HID manager's own work over the simulated device set. Real
// devices add the library's wait (up to 1000 ms per write) on top.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid_manager.hpp"
#include "hid/simulated_library.hpp"

namespace {

using veltra::hid::HidManager;
using veltra::hid::SimulatedHidLibrary;

// value() throws when the manager cannot be created, which ends the benchmark instead of timing a
// manager that does not exist.
HidManager shipped_manager(std::optional<std::filesystem::path> log) {
    return HidManager::create(
               std::make_shared<SimulatedHidLibrary>(VELTRA_HID_SHIPPED_DEVICES, std::move(log)))
        .value();
}

// Expects the scan to list at least one device and that device to have a serial; value() throws
// when the serial is absent.
std::string first_serial(const HidManager& manager) {
    return manager.list_hid_devices().front().serial_number.value();
}

void write_colour_report(benchmark::State& state, std::optional<std::filesystem::path> log) {
    const HidManager manager = shipped_manager(log);
    const std::string serial = first_serial(manager);
    // The device is opened once, before the loop, so the timed loop holds only writes.
    if (!manager.open_hid_device_by_serial(serial)) {
        state.SkipWithError("the shipped device did not open");
        return;
    }
    const std::vector<std::uint8_t> report = {1, 19, 255, 128, 0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.write_hid_device(serial, report));
    }
}

void BM_WriteToSimulatedDevice(benchmark::State& state) {
    write_colour_report(state, std::nullopt);
}
BENCHMARK(BM_WriteToSimulatedDevice);

void BM_WriteToSimulatedDeviceWithLog(benchmark::State& state) {
    // The log goes to a fixed file in the temporary directory and is removed after the run.
    const auto log = std::filesystem::temp_directory_path() / "veltra-hid-bench.log";
    write_colour_report(state, log);
    std::filesystem::remove(log);
}
BENCHMARK(BM_WriteToSimulatedDeviceWithLog);

void BM_ScanShippedDevices(benchmark::State& state) {
    const HidManager manager = shipped_manager(std::nullopt);
    for (auto _ : state) {
        // Each iteration is a full scan of the simulated devices; DoNotOptimize keeps the result
        // from being thrown away.
        benchmark::DoNotOptimize(manager.list_hid_devices());
    }
}
BENCHMARK(BM_ScanShippedDevices);

}  // namespace

BENCHMARK_MAIN();
