#pragma once
// hwmon chips (/sys/class/hwmon/hwmon*) and the names their readings get.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "companion/metrics.hpp"

namespace veltra::companion::hwmon {

struct Reading {
    int index = 0;                     // the N of tempN_input / fanN_input
    std::optional<std::string> label;  // tempN_label / fanN_label
    std::optional<double> value;       // °C or rpm
};

struct Chip {
    std::string name;              // the driver's name: coretemp, k10temp, amdgpu, nct6775, ...
    std::filesystem::path folder;  // where the readings were found
    std::vector<Reading> temperatures;
    std::vector<Reading> fans;
};

enum class ChipKind { Cpu, Gpu, Other };

// A chip folder; older kernels keep the files in its device/ subfolder.
// Empty when the folder has no name file.
std::optional<Chip> read_chip(const std::filesystem::path& folder);

// Every chip below /sys/class/hwmon of `root`, in the kernel's order.
std::vector<Chip> read_chips(const std::filesystem::path& root);

ChipKind kind_of(const Chip& chip);

// Processor temperatures of CPU chips: "CPU Package", "CPU Core #n", ...; a
// "Core Average" over the per-core readings follows when there are any, and
// "CPU Package" is always there (null when no chip gives it).
std::vector<Sensor> cpu_temperatures(const std::vector<Chip>& chips);

// The temperatures and fans of one graphics chip.
std::vector<Sensor> gpu_temperatures(const Chip& chip);
std::vector<Sensor> gpu_fans(const Chip& chip);

// Fans of every chip that is neither a processor's nor a graphics card's:
// the mainboard's. A fan without a label is "Fan #" and its place in the list.
std::vector<Sensor> mainboard_fans(const std::vector<Chip>& chips);

}  // namespace veltra::companion::hwmon
