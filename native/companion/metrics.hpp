#pragma once
// One snapshot of the PC's sensors, in the shape `/metrics` answers with.
// Every list entry describes one piece of hardware; a reading the source could
// not take is an empty optional and goes out as JSON null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltra::companion {

struct Sensor {
    std::string name;
    std::optional<double> value;

    bool operator==(const Sensor&) const = default;
};

// Memory sizes in GB; `value` is the used share in percent.
struct MemoryLoad {
    std::string name;
    std::optional<double> value;
    std::optional<double> total;
    std::optional<double> used;
    std::optional<double> free;

    bool operator==(const MemoryLoad&) const = default;
};

struct MotherboardEntry {
    std::string hardware_name;
    std::vector<Sensor> fans;  // rpm
};

struct GpuEntry {
    std::string hardware_name;
    Sensor temperature;         // °C
    std::vector<Sensor> fans;   // rpm
    std::vector<Sensor> loads;  // percent
};

struct MemoryEntry {
    std::vector<MemoryLoad> load;
};

struct CpuEntry {
    std::string name;
    std::vector<Sensor> temperatures;        // °C
    std::vector<Sensor> logical_processors;  // load in percent
    std::vector<Sensor> powers;              // W
    std::vector<Sensor> clocks;              // MHz
};

struct Metrics {
    std::vector<MotherboardEntry> motherboard;
    std::vector<GpuEntry> gpu;
    std::vector<MemoryEntry> memory;
    std::vector<CpuEntry> cpu;
};

// The body of a `/metrics` answer: {"timestamp": <epoch seconds>, "data": {...}}.
std::string metrics_json(const Metrics& metrics, std::int64_t timestamp);

}  // namespace veltra::companion
