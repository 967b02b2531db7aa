/*
 * Builds a Metrics reading from Win32 calls and the registry. The constructor reads, once, what
 * does not change: the board name from the BIOS key, the display adapter name, the processor name
 * from the first CentralProcessor subkey and each subkey's ~MHz. Each sample() then adds memory
 * from GlobalMemoryStatusEx and total processor load. Load needs two calls, because sample() keeps
 * the last GetSystemTimes counters in previous_times_ and compares against them. Temperature,
 * power and GPU entries carry fixed names and null values.
 */
#include "companion/windows/windows_sensor_source.hpp"

#include <windows.h>

#include <fmt/format.h>
#include <algorithm>
#include <cwchar>

#include "platform/folders.hpp"

namespace veltra::companion {
namespace {

constexpr const wchar_t* processors_key = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor";
constexpr const wchar_t* bios_key = L"HARDWARE\\DESCRIPTION\\System\\BIOS";

// The first call asks only for the size in bytes, and the second fills a buffer of that size. A
// missing value or zero size gives nullopt.
std::optional<std::string> registry_text(const std::wstring& key, const wchar_t* value) {
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, RRF_RT_REG_SZ, nullptr, nullptr,
                     &bytes) != ERROR_SUCCESS ||
        bytes == 0) {
        return std::nullopt;
    }
    // The byte count becomes characters, e.g. 10 bytes → 5 wchar_t, including the terminator.
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, RRF_RT_REG_SZ, nullptr, text.data(),
                     &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // Cuts the string at its first null so the terminator does not end up in the UTF-8 text.
    text.resize(std::wcslen(text.c_str()));
    return platform::utf8_from_wide(text);
}

// RRF_RT_REG_DWORD accepts only a DWORD value. Any failure, including a different type, gives
// nullopt.
std::optional<DWORD> registry_number(const std::wstring& key, const wchar_t* value) {
    DWORD number = 0;
    DWORD bytes = sizeof number;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, RRF_RT_REG_DWORD, nullptr, &number,
                     &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return number;
}

// The subkeys "0", "1", ... of CentralProcessor, one per logical processor.
std::vector<std::wstring> processor_keys() {
    // Keeps each path with its number so the sort below is numeric, not textual.
    std::vector<std::pair<unsigned long, std::wstring>> numbered;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, processors_key, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return {};
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[64];
        DWORD length = static_cast<DWORD>(std::size(name));
        if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        wchar_t* end = nullptr;
        const auto number = std::wcstoul(name, &end, 10);
        // Keeps only names made entirely of digits, e.g. "3" but not "3a" or an empty name.
        if (end != name && *end == L'\0') {
            numbered.emplace_back(number, std::wstring(processors_key) + L"\\" + name);
        }
    }
    RegCloseKey(key);
    // Numeric order puts 2 before 10, so index i matches processor i.
    std::ranges::sort(numbered);
    std::vector<std::wstring> keys;
    for (auto& [_, path] : numbered) {
        keys.push_back(std::move(path));
    }
    return keys;
}

// Returns the primary adapter's name when it is non-empty. Otherwise it returns the first
// non-empty name seen, or "" when there is none.
std::string display_adapter_name() {
    std::string first;
    for (DWORD index = 0;; ++index) {
        DISPLAY_DEVICEW device{};
        device.cb = sizeof device;
        if (!EnumDisplayDevicesW(nullptr, index, &device, 0)) {
            break;
        }
        auto name = platform::utf8_from_wide(device.DeviceString);
        if ((device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0 && !name.empty()) {
            return name;
        }
        if (first.empty()) {
            first = std::move(name);
        }
    }
    return first;
}

std::uint64_t ticks(const FILETIME& time) {
    // Joins the two 32-bit halves into one 100-ns tick count.
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::optional<CpuTimes> system_times() {
    FILETIME idle{};
    FILETIME kernel{};
    FILETIME user{};
    if (!GetSystemTimes(&idle, &kernel, &user)) {
        return std::nullopt;
    }
    // Kernel time includes the idle time.
    const auto total = ticks(kernel) + ticks(user);
    // Clamping idle to total keeps the unsigned subtraction below from wrapping.
    const auto idle_ticks = std::min(ticks(idle), total);
    // Example: kernel 600, user 400 and idle 300 give total 1000 and busy 700.
    return CpuTimes{total - idle_ticks, total};
}

MemoryEntry memory_entry() {
    MemoryLoad load{"Memory", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status) && status.ullTotalPhys > 0) {
        // Clamping keeps used from wrapping if available exceeds total.
        const auto available = std::min(status.ullAvailPhys, status.ullTotalPhys);
        const auto used = status.ullTotalPhys - available;
        load.total = gigabytes_from_bytes(status.ullTotalPhys);
        load.used = gigabytes_from_bytes(used);
        load.free = gigabytes_from_bytes(available);
        // Used share in per cent, e.g. 12 of 16 GiB used → 75.0.
        load.value = rounded(
            static_cast<double>(used) / static_cast<double>(status.ullTotalPhys) * 100.0, 2);
    }
    return MemoryEntry{{load}};
}

}  // namespace

// A missing board name becomes "".
WindowsSensorSource::WindowsSensorSource()
    : board_name_(registry_text(bios_key, L"BaseBoardProduct").value_or("")),
      gpu_name_(display_adapter_name()) {
    const auto keys = processor_keys();
    // With no processor keys, cpu_name_ stays empty and nominal_mhz_ stays empty, so samples
    // report no clocks.
    if (!keys.empty()) {
        cpu_name_ = processor_display_name(
            registry_text(keys.front(), L"ProcessorNameString").value_or(""));
    }
    for (const auto& key : keys) {
        const auto mhz = registry_number(key, L"~MHz");
        // One entry per key, null where ~MHz is missing, so positions stay aligned with
        // processors.
        nominal_mhz_.push_back(mhz ? std::optional<double>(*mhz) : std::nullopt);
    }
}

// The timestamp is ignored, and load depends only on the counters of successive calls.
Metrics WindowsSensorSource::sample(SampleTime) {
    Metrics metrics;
    metrics.motherboard.push_back({board_name_, {}});
    // A GPU entry is added only when an adapter name was found.
    if (!gpu_name_.empty()) {
        metrics.gpu.push_back(
            {gpu_name_, Sensor{"GPU Core", std::nullopt}, {}, {Sensor{"D3D 3D", std::nullopt}}});
    }
    metrics.memory.push_back(memory_entry());

    CpuEntry cpu;
    cpu.name = cpu_name_;
    cpu.temperatures = {Sensor{"CPU Package", std::nullopt}};
    cpu.powers = {Sensor{"CPU Package", std::nullopt}};
    const auto current = system_times();
    std::optional<double> total_load;
    // The first call, or a failed GetSystemTimes now or last time, leaves the load null.
    if (current && previous_times_) {
        total_load = load_between(*previous_times_, *current);
    }
    // Stored even when empty, so one failed read also makes the next sample's load null.
    previous_times_ = current;
    cpu.logical_processors = {Sensor{"CPU Total", total_load}};
    for (std::size_t index = 0; index < nominal_mhz_.size(); ++index) {
        // These are nominal clocks read once in the constructor, not live speeds.
        cpu.clocks.push_back({fmt::format("CPU Core #{}", index + 1), nominal_mhz_[index]});
    }
    metrics.cpu.push_back(std::move(cpu));
    return metrics;
}

std::unique_ptr<SensorSource> make_system_sensor_source() {
    return std::make_unique<WindowsSensorSource>();
}

}  // namespace veltra::companion
