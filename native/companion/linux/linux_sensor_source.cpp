/*
 * Samples the metrics of a Linux system from files below a root path, "/" unless
 * VELTRAMONDE_SENSOR_ROOT names another. sample reads the hwmon chips once and shares them between
 * mainboard fans, graphics cards and processor temperatures, then reads memory from /proc/meminfo
 * and the processor entry: its name and clocks from /proc/cpuinfo and cpufreq, its loads from
 * /proc/stat and its power from the powercap zones. Loads and powers come from counters, so the
 * source keeps the last sample of each processor label and power zone and derives a reading from
 * the difference; the first sample of each therefore has null readings, and each call replaces
 * what is kept. Graphics card names are looked up once per device folder and cached.
 */
#include "companion/linux/linux_sensor_source.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>
#include <utility>

#include "companion/linux/hwmon.hpp"
#include "companion/linux/pci_names.hpp"
#include "companion/linux/sysfs.hpp"

namespace veltra::companion {
namespace {

namespace fs = std::filesystem;

// "cpu  4705 150 1120 16250 520 0 37 0 0 0": user, nice, system, idle, iowait,
// irq, softirq, steal (guest time is already part of user and nice).
std::optional<CpuTimes> parse_stat_times(std::string_view fields) {
    // Takes at most eight numbers, so guest columns are never added; fewer than four, or a field
    // that is not a number, gives nothing. For the line above: total 22782, idle 16250 + 520 =
    // 16770, busy 6012.
    std::vector<std::uint64_t> numbers;
    while (numbers.size() < 8) {
        fields = sysfs::trim(fields);
        if (fields.empty()) {
            break;
        }
        const auto end = fields.find_first_of(" \t");
        const auto number = sysfs::parse_unsigned(fields.substr(0, end));
        if (!number) {
            return std::nullopt;
        }
        numbers.push_back(*number);
        // With no separator left, fields becomes empty and the loop ends.
        fields = end == std::string_view::npos ? std::string_view() : fields.substr(end);
    }
    if (numbers.size() < 4) {
        return std::nullopt;
    }
    std::uint64_t total = 0;
    for (const auto number : numbers) {
        total += number;
    }
    // iowait counts as idle when the line has it.
    const std::uint64_t idle = numbers[3] + (numbers.size() > 4 ? numbers[4] : 0);
    return CpuTimes{total - idle, total};
}

// /proc/stat's "cpu" lines by label ("cpu", "cpu0", ...).
std::map<std::string, CpuTimes> read_stat(const fs::path& root) {
    std::map<std::string, CpuTimes> times;
    const auto text = sysfs::read_text(root / "proc/stat");
    if (!text) {
        return times;
    }
    for (const auto line : sysfs::split_lines(*text)) {
        const auto label = line.substr(0, line.find_first_of(" \t"));
        // Lines such as "intr" or "ctxt" are passed over; "cpu" is checked by itself since it has
        // no number.
        if (label != "cpu" && !sysfs::numbered(label, "cpu")) {
            continue;
        }
        if (const auto parsed = parse_stat_times(line.substr(label.size()))) {
            // On a repeated label the first line wins.
            times.emplace(std::string(label), *parsed);
        }
    }
    return times;
}

// "MemTotal:       16318480 kB" → {"MemTotal", 16318480}.
std::map<std::string, std::uint64_t, std::less<>> read_meminfo(const fs::path& root) {
    std::map<std::string, std::uint64_t, std::less<>> values;
    const auto text = sysfs::read_text(root / "proc/meminfo");
    if (!text) {
        return values;
    }
    for (const auto line : sysfs::split_lines(*text)) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        auto value = sysfs::trim(line.substr(colon + 1));
        if (value.ends_with("kB")) {
            value.remove_suffix(2);
        }
        if (const auto number = sysfs::parse_unsigned(value)) {
            values.emplace(std::string(line.substr(0, colon)), *number);
        }
    }
    return values;
}

struct CpuInfo {
    std::string model_name;
    std::map<int, double> mhz;  // by processor number
};

std::pair<std::string_view, std::string_view> cpuinfo_field(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return {sysfs::trim(line), {}};
    }
    return {sysfs::trim(line.substr(0, colon)), sysfs::trim(line.substr(colon + 1))};
}

CpuInfo read_cpuinfo(const fs::path& root) {
    CpuInfo info;
    const auto text = sysfs::read_text(root / "proc/cpuinfo");
    if (!text) {
        return info;
    }
    // cpu MHz lines belong to the last "processor" line above them; a processor number outside
    // 0..65535 clears it, so the MHz of that block is dropped.
    std::optional<int> processor;
    for (const auto line : sysfs::split_lines(*text)) {
        const auto [key, value] = cpuinfo_field(line);
        if (key == "processor") {
            const auto number = sysfs::parse_integer(value);
            processor = number && *number >= 0 && *number < 65536
                            ? std::optional<int>(static_cast<int>(*number))
                            : std::nullopt;
        } else if (key == "model name" && info.model_name.empty()) {
            info.model_name = std::string(value);
        } else if (key == "cpu MHz" && processor) {
            if (const auto mhz = sysfs::parse_decimal(value)) {
                info.mhz[*processor] = rounded(*mhz, 2);
            }
        }
    }
    return info;
}

std::string processor_name(std::string_view label) {
    if (label == "cpu") {
        return "CPU Total";
    }
    // Only labels kept by read_stat reach here, so the number is there for any label but "cpu":
    // "cpu3" becomes "CPU Core #4".
    return fmt::format("CPU Core #{}", *sysfs::numbered(label, "cpu") + 1);
}

// Current clock of each logical processor in MHz: cpufreq where the kernel
// has it, the figure /proc/cpuinfo shows otherwise.
std::vector<Sensor> read_clocks(const fs::path& root, const CpuInfo& info) {
    // Starts from /proc/cpuinfo's figures. A processor with a cpufreq folder whose
    // scaling_cur_freq cannot be read keeps that figure, or gets a null clock when it had none;
    // 2400000 kHz becomes 2400.0 MHz.
    std::map<int, std::optional<double>> clocks(info.mhz.begin(), info.mhz.end());
    for (const auto& cpu : sysfs::numbered_entries(root / "sys/devices/system/cpu", "cpu")) {
        std::error_code error;
        if (!fs::is_directory(cpu.path / "cpufreq", error)) {
            continue;
        }
        auto& clock = clocks[cpu.number];
        if (const auto khz = sysfs::read_integer(cpu.path / "cpufreq/scaling_cur_freq")) {
            clock = rounded(static_cast<double>(*khz) / 1000.0, 2);
        }
    }
    std::vector<Sensor> sensors;
    // The map is keyed by number, so cores come out in numeric order.
    for (const auto& [number, mhz] : clocks) {
        sensors.push_back({fmt::format("CPU Core #{}", number + 1), mhz});
    }
    return sensors;
}

struct PowerZone {
    std::string sensor_name;
    fs::path folder;
};

std::optional<std::string> subzone_name(std::string_view zone) {
    if (zone == "core") {
        return "CPU Cores";
    }
    if (zone == "uncore") {
        return "CPU Graphics";
    }
    if (zone == "dram") {
        return "CPU Memory";
    }
    // Subzones with any other name are not reported.
    return std::nullopt;
}

// intel-rapl:N ("package-N") and, of the first package, its core, uncore and
// dram subzones. AMD processors report through the same interface.
std::vector<PowerZone> power_zones(const fs::path& root) {
    std::vector<PowerZone> zones;
    const auto powercap = root / "sys/class/powercap";
    for (const auto& zone : sysfs::numbered_entries(powercap, "intel-rapl:")) {
        const auto name = sysfs::read_line(zone.path / "name");
        const auto package = name ? sysfs::numbered(*name, "package-") : std::nullopt;
        // Zones whose name is not "package-N" are skipped.
        if (!package) {
            continue;
        }
        zones.push_back({*package == 0 ? std::string("CPU Package")
                                       : fmt::format("CPU Package #{}", *package + 1),
                         zone.path});
        // Only package 0 has its subzones reported.
        if (*package != 0) {
            continue;
        }
        // For intel-rapl:0 the prefix is "intel-rapl:0:", which its subzones' names carry.
        const auto prefix = zone.path.filename().string() + ":";
        // Subzones sit inside the package folder and, as links, beside it.
        auto subzones = sysfs::numbered_entries(zone.path, prefix);
        if (subzones.empty()) {
            subzones = sysfs::numbered_entries(powercap, prefix);
        }
        for (const auto& subzone : subzones) {
            const auto sub_name = sysfs::read_line(subzone.path / "name");
            if (const auto sensor = sub_name ? subzone_name(*sub_name) : std::nullopt) {
                zones.push_back({*sensor, subzone.path});
            }
        }
    }
    return zones;
}

std::optional<std::uint64_t> read_unsigned(const fs::path& file) {
    const auto value = sysfs::read_integer(file);
    // A negative value counts as unreadable.
    return value && *value >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*value))
                                : std::nullopt;
}

std::vector<Sensor> with_package_first(std::vector<Sensor> sensors, std::string_view name) {
    // A missing sensor is put first with a null value; one that is there keeps its place.
    if (std::ranges::none_of(sensors, [&](const Sensor& s) { return s.name == name; })) {
        sensors.insert(sensors.begin(), Sensor{std::string(name), std::nullopt});
    }
    return sensors;
}

MemoryEntry read_memory(const fs::path& root) {
    const auto values = read_meminfo(root);
    MemoryLoad load{"Memory", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    const auto total = values.find("MemTotal");
    if (total == values.end()) {
        // Without MemTotal every figure stays null.
        return MemoryEntry{{load}};
    }
    std::optional<std::uint64_t> available;
    if (const auto found = values.find("MemAvailable"); found != values.end()) {
        available = found->second;
    } else if (const auto free = values.find("MemFree"); free != values.end()) {
        // Kernels before 3.14: free memory plus what the page cache can give back.
        available = free->second;
        for (const auto* cache : {"Buffers", "Cached"}) {
            if (const auto found_cache = values.find(cache); found_cache != values.end()) {
                *available += found_cache->second;
            }
        }
    }
    load.total = gigabytes_from_kib(total->second);
    if (available) {
        // Available memory is capped at the total so used cannot wrap round. 16318480 kB total and
        // 8159240 kB available give 8159240 kB used and 50.0 percent.
        const auto free_kib = std::min(*available, total->second);
        const auto used_kib = total->second - free_kib;
        load.free = gigabytes_from_kib(free_kib);
        load.used = gigabytes_from_kib(used_kib);
        // A total of 0 leaves the percentage null rather than divide by zero.
        if (total->second > 0) {
            load.value = rounded(
                static_cast<double>(used_kib) / static_cast<double>(total->second) * 100.0, 2);
        }
    }
    return MemoryEntry{{load}};
}

struct GpuCard {
    fs::path device;     // the card's PCI device folder
    std::string vendor;  // "0x1002"
    std::optional<hwmon::Chip> chip;
    std::optional<std::int64_t> busy;
    std::optional<std::int64_t> memory_busy;
    // Whether gpu_busy_percent exists, even when it could not be read and busy is null.
    bool has_busy_file = false;
};

std::optional<hwmon::Chip> card_chip(const fs::path& device) {
    // The first hwmon folder of the card that has a name file.
    for (const auto& entry : sysfs::numbered_entries(device / "hwmon", "hwmon")) {
        if (auto chip = hwmon::read_chip(entry.path)) {
            return chip;
        }
    }
    return std::nullopt;
}

fs::path same_file_key(const fs::path& path) {
    std::error_code error;
    // Resolving links makes a chip reached through /sys/class/hwmon and through a card folder
    // compare equal; when that fails the path itself is the key.
    auto canonical = fs::canonical(path, error);
    return error ? path : canonical;
}

std::vector<GpuCard> read_cards(const fs::path& root) {
    std::vector<GpuCard> cards;
    for (const auto& card : sysfs::numbered_entries(root / "sys/class/drm", "card")) {
        const auto device = card.path / "device";
        std::error_code error;
        GpuCard gpu{device,
                    sysfs::read_line(device / "vendor").value_or(""),
                    card_chip(device),
                    sysfs::read_integer(device / "gpu_busy_percent"),
                    sysfs::read_integer(device / "mem_busy_percent"),
                    fs::exists(device / "gpu_busy_percent", error)};
        // A card folder with no chip, no busy file and no vendor is dropped.
        if (gpu.chip || gpu.has_busy_file || !gpu.vendor.empty()) {
            cards.push_back(std::move(gpu));
        }
    }
    return cards;
}

// The PCI vendor whose cards a graphics driver serves.
std::string_view vendor_of_driver(std::string_view driver) {
    // Every driver other than nouveau is taken as that vendor's, which covers amdgpu and radeon.
    return driver == "nouveau" ? "0x10de" : "0x1002";
}

// Graphics chips that /sys/class/hwmon lists but no card folder leads to go to
// a card of their driver's vendor that has none; any left over make cards of
// their own.
void attach_class_chips(std::vector<GpuCard>& cards, const std::vector<hwmon::Chip>& chips) {
    // Chips already reached through a card folder, so they are not attached twice.
    std::set<fs::path> claimed;
    for (const auto& card : cards) {
        if (card.chip) {
            claimed.insert(same_file_key(card.chip->folder));
        }
    }
    for (const auto& chip : chips) {
        if (hwmon::kind_of(chip) != hwmon::ChipKind::Gpu ||
            claimed.contains(same_file_key(chip.folder))) {
            continue;
        }
        const auto vendor = vendor_of_driver(chip.name);
        const auto card = std::ranges::find_if(
            cards, [&](const GpuCard& c) { return !c.chip && c.vendor == vendor; });
        if (card != cards.end()) {
            card->chip = chip;
        } else {
            // A card without a device folder; its name comes out empty.
            cards.push_back(GpuCard{{}, {}, chip, std::nullopt, std::nullopt, false});
        }
    }
}

std::optional<double> as_percent(const std::optional<std::int64_t>& value) {
    if (!value) {
        return std::nullopt;
    }
    // Values are kept within 0..100: a reported 130 becomes 100.
    return static_cast<double>(std::clamp<std::int64_t>(*value, 0, 100));
}

}  // namespace

LinuxSensorSource::LinuxSensorSource(fs::path root) : root_(std::move(root)) {}

Metrics LinuxSensorSource::sample(SampleTime now) {
    Metrics metrics;
    // Read once and shared by the mainboard fans, the graphics cards and the processor
    // temperatures.
    const auto chips = hwmon::read_chips(root_);
    metrics.motherboard.push_back(
        {sysfs::read_line(root_ / "sys/class/dmi/id/board_name").value_or(""),
         hwmon::mainboard_fans(chips)});
    metrics.gpu = read_gpus(chips);
    metrics.memory.push_back(read_memory(root_));
    auto cpu = read_cpu(now);
    cpu.temperatures = hwmon::cpu_temperatures(chips);
    metrics.cpu.push_back(std::move(cpu));
    return metrics;
}

CpuEntry LinuxSensorSource::read_cpu(SampleTime now) {
    const auto info = read_cpuinfo(root_);
    CpuEntry cpu;
    cpu.name = processor_display_name(info.model_name);
    cpu.logical_processors = read_processor_loads();
    cpu.powers = read_package_powers(now);
    cpu.clocks = read_clocks(root_, info);
    return cpu;
}

// A counter that has not moved at all since the last sample says nothing new
// (on a live system it always moves within a second): the last reading stays,
// and so does the sample it was measured from.
std::vector<Sensor> LinuxSensorSource::read_processor_loads() {
    const auto times = read_stat(root_);
    std::map<std::string, CounterSample<CpuTimes>> current;
    // std::map orders "cpu10" before "cpu2": order by number instead.
    std::vector<std::pair<int, std::string>> labels;
    for (const auto& [label, now] : times) {
        // "cpu" gets -1 so that the total sorts before every core; the number is there for any
        // other label, which read_stat already checked.
        labels.emplace_back(label == "cpu" ? -1 : *sysfs::numbered(label, "cpu"), label);
        const auto previous = previous_times_.find(label);
        if (previous == previous_times_.end()) {
            current.emplace(label, CounterSample<CpuTimes>{now, std::nullopt});
        } else if (previous->second.counter.busy == now.busy &&
                   previous->second.counter.total == now.total) {
            // The older sample, counter and reading both, is carried over, so the next load is
            // measured over the longer span since that counter.
            current.emplace(label, previous->second);
        } else {
            current.emplace(
                label, CounterSample<CpuTimes>{now, load_between(previous->second.counter, now)});
        }
    }
    std::ranges::sort(labels);
    std::vector<Sensor> sensors;
    for (const auto& [_, label] : labels) {
        sensors.push_back({processor_name(label), current.at(label).reading});
    }
    // Labels gone from /proc/stat drop out here and start again with a null reading if they come
    // back.
    previous_times_ = std::move(current);
    // With a "cpu" line the total is already first; without one a null "CPU Total" is put in
    // front.
    return with_package_first(std::move(sensors), "CPU Total");
}

std::vector<Sensor> LinuxSensorSource::read_package_powers(SampleTime now) {
    std::map<std::string, CounterSample<EnergyReading>> current;
    std::vector<Sensor> sensors;
    for (const auto& zone : power_zones(root_)) {
        // Samples are kept by the zone's folder path.
        const auto key = zone.folder.string();
        Sensor sensor{zone.sensor_name, std::nullopt};
        // energy_uj is readable by root only on most current kernels.
        if (const auto energy = read_unsigned(zone.folder / "energy_uj")) {
            const EnergyReading reading{*energy, now};
            CounterSample<EnergyReading> sample{reading, std::nullopt};
            if (const auto previous = previous_energy_.find(key);
                previous != previous_energy_.end()) {
                // An unchanged counter keeps the previous sample; otherwise power_between gets the
                // previous and current readings and the zone's max_energy_range_uj, read anew each
                // time.
                sample =
                    previous->second.counter.microjoules == *energy
                        ? previous->second
                        : CounterSample<EnergyReading>{
                              reading,
                              power_between(previous->second.counter, reading,
                                            read_unsigned(zone.folder / "max_energy_range_uj"))};
            }
            sensor.value = sample.reading;
            current.emplace(key, sample);
        }
        sensors.push_back(std::move(sensor));
    }
    // Zones no longer listed are dropped with the old samples.
    previous_energy_ = std::move(current);
    return with_package_first(std::move(sensors), "CPU Package");
}

std::vector<GpuEntry> LinuxSensorSource::read_gpus(const std::vector<hwmon::Chip>& chips) {
    auto cards = read_cards(root_);
    attach_class_chips(cards, chips);
    // Entry 0 is the one the dashboard shows: a card with readings beats one without.
    std::ranges::stable_sort(cards, std::greater<>{}, [](const GpuCard& card) {
        return card.chip.has_value() || card.has_busy_file;
    });
    std::vector<GpuEntry> entries;
    for (const auto& card : cards) {
        // The temperature starts as a null "GPU Core" and the loads start with the core load from
        // gpu_busy_percent, null when it could not be read; a card without a device folder gets an
        // empty name.
        GpuEntry entry{card.device.empty() ? std::string() : gpu_name(card.device),
                       Sensor{"GPU Core", std::nullopt},
                       {},
                       {Sensor{"GPU Core", as_percent(card.busy)}}};
        if (card.memory_busy) {
            entry.loads.push_back({"GPU Memory Controller", as_percent(card.memory_busy)});
        }
        if (card.chip) {
            const auto temperatures = hwmon::gpu_temperatures(*card.chip);
            // The "GPU Core" temperature (edge, or an unlabelled temp1) is preferred; otherwise
            // the chip's first temperature is used.
            const auto core = std::ranges::find(temperatures, "GPU Core", &Sensor::name);
            if (core != temperatures.end()) {
                entry.temperature = *core;
            } else if (!temperatures.empty()) {
                entry.temperature = temperatures.front();
            }
            entry.fans = hwmon::gpu_fans(*card.chip);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string LinuxSensorSource::gpu_name(const fs::path& device) {
    const auto key = device.string();
    // Each device folder is looked up once; later samples, and names that came out empty, are
    // served from gpu_names_.
    if (const auto cached = gpu_names_.find(key); cached != gpu_names_.end()) {
        return cached->second;
    }
    auto name = gpu_display_name(root_, sysfs::read_line(device / "vendor").value_or(""),
                                 sysfs::read_line(device / "device").value_or(""));
    gpu_names_.emplace(key, name);
    return name;
}

std::unique_ptr<SensorSource> make_system_sensor_source() {
    const char* root = std::getenv("VELTRAMONDE_SENSOR_ROOT");
    // An unset or empty variable gives "/"; any other value becomes the root below which every
    // file of a sample is read.
    return std::make_unique<LinuxSensorSource>(root != nullptr && *root != '\0' ? root : "/");
}

}  // namespace veltra::companion
