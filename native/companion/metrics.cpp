/*
 * Encodes a Metrics snapshot as the /metrics JSON body. Each struct has a small encoder to a JSON
 * object, list_json applies one to every entry of a vector, and metrics_json nests the four
 * hardware lists under "data" beside the caller's timestamp. Missing and non-finite readings
 * become null, and members keep the order in which they are written.
 */
#include "companion/metrics.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace veltra::companion {
namespace {

// Members in the order a reader expects them, not sorted.
using json = nlohmann::ordered_json;

json number_or_null(const std::optional<double>& value) {
    // JSON has no NaN or infinity, so those go out as null like a missing reading.
    if (!value || !std::isfinite(*value)) {
        return nullptr;
    }
    return *value;
}

json sensor_json(const Sensor& sensor) {
    return {{"sensorName", sensor.name}, {"value", number_or_null(sensor.value)}};
}

json sensors_json(const std::vector<Sensor>& sensors) {
    json list = json::array();
    for (const auto& sensor : sensors) {
        list.push_back(sensor_json(sensor));
    }
    return list;
}

json memory_load_json(const MemoryLoad& load) {
    return {{"sensorName", load.name},
            {"value", number_or_null(load.value)},
            {"total", number_or_null(load.total)},
            {"used", number_or_null(load.used)},
            {"free", number_or_null(load.free)}};
}

// Applies `encode` to each entry, so empty input gives [].
template <typename Entry, typename Encode>
json list_json(const std::vector<Entry>& entries, Encode encode) {
    json list = json::array();
    for (const auto& entry : entries) {
        list.push_back(encode(entry));
    }
    return list;
}

json motherboard_json(const MotherboardEntry& entry) {
    return {{"hardwareName", entry.hardware_name}, {"fans", sensors_json(entry.fans)}};
}

json gpu_json(const GpuEntry& entry) {
    // A GPU's temperature is a single object, not a list.
    return {{"hardwareName", entry.hardware_name},
            {"temperature", sensor_json(entry.temperature)},
            {"fans", sensors_json(entry.fans)},
            {"loads", sensors_json(entry.loads)}};
}

json memory_json(const MemoryEntry& entry) {
    return {{"load", list_json(entry.load, memory_load_json)}};
}

json cpu_json(const CpuEntry& entry) {
    return {{"name", entry.name},
            {"temperatures", sensors_json(entry.temperatures)},
            {"logicalProcessors", sensors_json(entry.logical_processors)},
            {"powers", sensors_json(entry.powers)},
            {"clocks", sensors_json(entry.clocks)}};
}

}  // namespace

std::string metrics_json(const Metrics& metrics, std::int64_t timestamp) {
    json data = {{"motherboard", list_json(metrics.motherboard, motherboard_json)},
                 {"gpu", list_json(metrics.gpu, gpu_json)},
                 {"memory", list_json(metrics.memory, memory_json)},
                 {"cpu", list_json(metrics.cpu, cpu_json)}};
    // Texts from sysfs or the registry are not guaranteed UTF-8: replace, never throw.
    return json{{"timestamp", timestamp}, {"data", std::move(data)}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
}

}  // namespace veltra::companion
