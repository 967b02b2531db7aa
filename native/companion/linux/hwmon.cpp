/*
 * Reads Linux hwmon chip folders into Chip records and gives their readings the names the
 * dashboard shows. read_chips walks the hwmonN entries; read_chip finds the chip's name file, in
 * the folder or in its device/ subfolder, and read_readings first collects the tempN and fanN
 * indices, then reads the label and input of each. kind_of sorts chips by driver name into
 * processor, graphics and other; cpu_temperatures, gpu_temperatures, gpu_fans and mainboard_fans
 * then name the readings by rules for each driver. Temperatures are read in millidegrees and
 * divided by 1000, fans are taken in rpm, and both are rounded to two decimals.
 */
#include "companion/linux/hwmon.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <system_error>

#include "companion/linux/sysfs.hpp"
#include "companion/sensor_math.hpp"

namespace veltra::companion::hwmon {
namespace {

namespace fs = std::filesystem;

// Driver names that make a chip Cpu or Gpu in kind_of; every other name is Other, and the fans of
// such chips count as the mainboard's.
constexpr std::array cpu_chip_names = {"coretemp", "k10temp", "zenpower"};
constexpr std::array gpu_chip_names = {"amdgpu", "nouveau", "radeon"};

// tempN_input / fanN_input → N.
std::optional<int> input_index(std::string_view file, std::string_view kind) {
    constexpr std::string_view suffix = "_input";
    // Other files such as tempN_label or tempN_max are passed over here.
    if (!file.ends_with(suffix)) {
        return std::nullopt;
    }
    file.remove_suffix(suffix.size());
    return sysfs::numbered(file, kind);
}

Reading read_reading(const fs::path& folder, std::string_view kind, int index, double scale) {
    const auto stem = fmt::format("{}{}", kind, index);
    // A missing label file leaves label empty; an input that cannot be read keeps the reading in
    // the list with a null value. A raw 45500 for a temperature becomes 45.5.
    Reading reading{index, sysfs::read_line(folder / (stem + "_label")), std::nullopt};
    if (const auto raw = sysfs::read_integer(folder / (stem + "_input"))) {
        reading.value = rounded(static_cast<double>(*raw) / scale, 2);
    }
    return reading;
}

void read_readings(Chip& chip) {
    // Maps used as sorted sets: indices come out in numeric order (temp2 before temp10) whatever
    // order the directory gives.
    std::map<int, bool> temperatures;
    std::map<int, bool> fans;
    std::error_code error;
    fs::directory_iterator it(chip.folder, error);
    // An error stops the walk with what was found so far; a folder that cannot be opened gives a
    // chip without readings.
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        const auto file = it->path().filename().string();
        if (const auto index = input_index(file, "temp")) {
            temperatures[*index] = true;
        } else if (const auto fan = input_index(file, "fan")) {
            fans[*fan] = true;
        }
    }
    for (const auto& [index, _] : temperatures) {
        chip.temperatures.push_back(read_reading(chip.folder, "temp", index, 1000.0));
    }
    for (const auto& [index, _] : fans) {
        chip.fans.push_back(read_reading(chip.folder, "fan", index, 1.0));
    }
}

bool named_one_of(const Chip& chip, const auto& names) {
    return std::ranges::find(names, chip.name) != names.end();
}

// "Package id 1" → 1, for the prefixes coretemp uses (older kernels: "Physical id").
std::optional<int> numbered_label(const std::optional<std::string>& label,
                                  std::initializer_list<std::string_view> prefixes) {
    if (!label) {
        return std::nullopt;
    }
    for (const auto prefix : prefixes) {
        if (const auto number = sysfs::numbered(*label, prefix)) {
            return number;
        }
    }
    return std::nullopt;
}

std::string package_name(int package) {
    // Package 0 gives "CPU Package", package 1 "CPU Package #2".
    return package == 0 ? "CPU Package" : fmt::format("CPU Package #{}", package + 1);
}

std::string fallback_name(const Reading& reading, std::string_view what) {
    // An unlabelled temp3 becomes "Temperature #3".
    return reading.label ? *reading.label : fmt::format("{} #{}", what, reading.index);
}

std::string coretemp_name(const Reading& reading) {
    // Package labels are tried before core labels; "Core 0" becomes "CPU Core #1".
    if (const auto package = numbered_label(reading.label, {"Package id ", "Physical id "})) {
        return package_name(*package);
    }
    if (const auto core = numbered_label(reading.label, {"Core "})) {
        return fmt::format("CPU Core #{}", *core + 1);
    }
    return fallback_name(reading, "Temperature");
}

// k10temp and zenpower: Tctl is the control temperature the package is
// managed by; kernels before 4.16 give it as an unlabelled temp1.
std::string amd_cpu_name(const Reading& reading) {
    // An unlabelled temp1 is taken as Tctl; other unlabelled readings get the fallback name.
    if (!reading.label) {
        return reading.index == 1 ? "CPU Package" : fallback_name(reading, "Temperature");
    }
    if (*reading.label == "Tctl") {
        return "CPU Package";
    }
    if (*reading.label == "Tdie") {
        return "CPU Die";
    }
    // CCD numbers are kept as the label has them ("Tccd1" gives "CPU CCD #1"), unlike core
    // numbers, which are raised by one.
    if (const auto ccd = numbered_label(reading.label, {"Tccd"})) {
        return fmt::format("CPU CCD #{}", *ccd);
    }
    return *reading.label;
}

std::string gpu_temperature_name(const Reading& reading) {
    if (!reading.label) {
        // An unlabelled temp1 is taken as the core temperature.
        return reading.index == 1 ? "GPU Core" : fallback_name(reading, "GPU Temperature");
    }
    // Labels not in the table are shown as they are; std::less<> lets the lookup take the label
    // without building a new key.
    static const std::map<std::string, std::string, std::less<>> names = {
        {"edge", "GPU Core"}, {"junction", "GPU Hot Spot"}, {"mem", "GPU Memory"}};
    const auto known = names.find(*reading.label);
    return known != names.end() ? known->second : *reading.label;
}

bool usable(const std::optional<double>& value) {
    // Keeps NaN and infinite values out of the core average.
    return value && std::isfinite(*value);
}

}  // namespace

std::optional<Chip> read_chip(const fs::path& folder) {
    auto base = folder;
    std::error_code error;
    // Moves to device/ only when the folder itself has no name file and device/ has one.
    if (!fs::exists(base / "name", error) && fs::exists(base / "device" / "name", error)) {
        base = folder / "device";
    }
    const auto name = sysfs::read_line(base / "name");
    if (!name) {
        return std::nullopt;
    }
    Chip chip{*name, base, {}, {}};
    read_readings(chip);
    return chip;
}

std::vector<Chip> read_chips(const fs::path& root) {
    // Folders without a name file are skipped, so the list may be shorter than the hwmonN entries.
    std::vector<Chip> chips;
    for (const auto& entry : sysfs::numbered_entries(root / "sys/class/hwmon", "hwmon")) {
        if (auto chip = read_chip(entry.path)) {
            chips.push_back(std::move(*chip));
        }
    }
    return chips;
}

ChipKind kind_of(const Chip& chip) {
    if (named_one_of(chip, cpu_chip_names)) {
        return ChipKind::Cpu;
    }
    if (named_one_of(chip, gpu_chip_names)) {
        return ChipKind::Gpu;
    }
    return ChipKind::Other;
}

std::vector<Sensor> cpu_temperatures(const std::vector<Chip>& chips) {
    std::vector<Sensor> sensors;
    // Only readings named as cores with finite values count: 40.0 and 42.5 give a "Core Average"
    // of 41.25.
    double core_sum = 0.0;
    int core_count = 0;
    for (const auto& chip : chips) {
        if (kind_of(chip) != ChipKind::Cpu) {
            continue;
        }
        for (const auto& reading : chip.temperatures) {
            auto name = chip.name == "coretemp" ? coretemp_name(reading) : amd_cpu_name(reading);
            if (name.starts_with("CPU Core #") && usable(reading.value)) {
                core_sum += *reading.value;
                ++core_count;
            }
            sensors.push_back({std::move(name), reading.value});
        }
    }
    if (core_count > 0) {
        sensors.push_back({"Core Average", rounded(core_sum / core_count, 2)});
    }
    // The placeholder goes first; a "CPU Package" that was found stays where its chip put it.
    if (std::ranges::none_of(sensors, [](const Sensor& s) { return s.name == "CPU Package"; })) {
        sensors.insert(sensors.begin(), Sensor{"CPU Package", std::nullopt});
    }
    return sensors;
}

std::vector<Sensor> gpu_temperatures(const Chip& chip) {
    std::vector<Sensor> sensors;
    for (const auto& reading : chip.temperatures) {
        sensors.push_back({gpu_temperature_name(reading), reading.value});
    }
    return sensors;
}

std::vector<Sensor> gpu_fans(const Chip& chip) {
    std::vector<Sensor> sensors;
    for (const auto& reading : chip.fans) {
        // Numbered by place, not by index: fan1 and fan3 become "GPU Fan #1" and "GPU Fan #2".
        sensors.push_back({fmt::format("GPU Fan #{}", sensors.size() + 1), reading.value});
    }
    return sensors;
}

std::vector<Sensor> mainboard_fans(const std::vector<Chip>& chips) {
    std::vector<Sensor> sensors;
    for (const auto& chip : chips) {
        if (kind_of(chip) != ChipKind::Other) {
            continue;
        }
        for (const auto& reading : chip.fans) {
            // The number counts every fan listed so far, labelled ones and those of earlier chips
            // included.
            auto name = reading.label ? *reading.label : fmt::format("Fan #{}", sensors.size() + 1);
            sensors.push_back({std::move(name), reading.value});
        }
    }
    return sensors;
}

}  // namespace veltra::companion::hwmon
