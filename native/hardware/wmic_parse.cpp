/*
 * Turns wmic's "Key=value" text into hardware records. output_lines splits the text, and
 * match_line picks out the keys each parser wants. A list parser fills one pending record and
 * hands it to end_record at a blank line or at a key that starts a new instance (Name, or Capacity
 * for memory), and end_record keeps it only if the parser's completeness test accepts it. The CPU
 * and motherboard parsers keep one record in which later lines overwrite earlier ones.
 */
#include "hardware/wmic_parse.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "hardware/text.hpp"

namespace veltra::hardware {
namespace {

// The lines at line feeds, each without the carriage returns at its end
// (wmic ends its lines with "\r\r\n").
std::vector<std::string_view> output_lines(std::string_view output) {
    std::vector<std::string_view> lines;
    // Splits at each line feed. A line feed at the very end adds no empty last line, because the
    // loop stops once nothing is left: "A=1\r\r\n\r\r\nB=2" gives "A=1", "" and "B=2", and the
    // empty line is what the list parsers treat as an instance break.
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        while (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        output.remove_prefix(end + 1);
    }
    return lines;
}

bool is_blank(std::string_view line) {
    return trim_white_space(line).empty();
}

struct Match {
    std::string_view key;
    std::string_view value;
};

// The line's key among `keys` and the value after "Key=" (a repeated "Key="
// at the start of the value goes as well).
std::optional<Match> match_line(std::string_view line,
                                std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
        // A key matches only when the line is longer than the key and '=' follows the key
        // directly. "Name=" still matches, with an empty value, while "NameX=1" and "name=1" do
        // not, because the comparison is exact and case-sensitive.
        if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != '=') {
            continue;
        }
        const std::string_view prefix = line.substr(0, key.size() + 1);
        std::string_view value = line.substr(prefix.size());
        // Strips the prefix as often as it repeats: "Name=Name=Disk" gives key "Name" and value
        // "Disk", and "Name=Name=" gives an empty value.
        while (value.starts_with(prefix)) {
            value.remove_prefix(prefix.size());
        }
        // The first key in list order that matches wins; both views point into the caller's output
        // text.
        return Match{key, value};
    }
    return std::nullopt;
}

// Parses into the member's own unsigned type, so a value outside that type's range, a sign other
// than '+' or any non-digit leaves the member unchanged.
template <class T>
void set_number(T& member, std::string_view value) {
    if (auto parsed = parse_unsigned<T>(value)) {
        member = *parsed;
    }
}

// Both overloads parse the byte count in 64 bits and convert it with whole_gib or whole_gib_32 to
// suit the member's width; text that does not parse keeps the old size.
void set_size_gb(std::uint64_t& member, std::string_view value) {
    if (auto bytes = parse_unsigned<std::uint64_t>(value)) {
        member = whole_gib(*bytes);
    }
}

void set_size_gb(std::uint32_t& member, std::string_view value) {
    if (auto bytes = parse_unsigned<std::uint64_t>(value)) {
        member = whole_gib_32(*bytes);
    }
}

// Appends the pending record when it is complete and starts a new one.
template <class Record, class IsComplete>
void end_record(std::vector<Record>& list, Record& pending, IsComplete is_complete) {
    // An incomplete record is neither appended nor reset, so its fields stay pending and the
    // following lines add to them. A complete record is moved out and pending is reassigned,
    // because a moved-from record's strings are left unspecified.
    if (is_complete(pending)) {
        list.push_back(std::move(pending));
        pending = Record{};
    }
}

// The completeness test for disks, network adapters, sound devices and GPUs: a record counts once
// its name is non-empty.
bool has_name(const auto& record) {
    return !record.name.empty();
}

}  // namespace

std::string network_status_word(std::string_view value) {
    const auto status = parse_unsigned<std::uint32_t>(value);
    if (!status) {
        return "Unknown";
    }
    switch (*status) {
        case 0:
            return "Disconnected";
        case 1:
            return "Connecting";
        case 2:
            return "Connected";
        case 7:
            return "Media disconnected";
        default:
            return "Unknown";
    }
}

CpuInfo parse_cpu_info(std::string_view output) {
    CpuInfo cpu;
    for (std::string_view line : output_lines(output)) {
        const auto match = match_line(line, {"Name", "Manufacturer", "ProcessorId"});
        if (!match) {
            continue;
        }
        if (match->key == "Name") {
            cpu.name = clean_cpu_name(match->value);
        } else if (match->key == "Manufacturer") {
            cpu.manufacturer = std::string(match->value);
        } else {
            cpu.serial_number = std::string(match->value);
        }
    }
    return cpu;
}

std::vector<PhysicalDisk> parse_physical_disks(std::string_view output) {
    std::vector<PhysicalDisk> disks;
    PhysicalDisk pending;
    for (std::string_view line : output_lines(output)) {
        if (is_blank(line)) {
            end_record(disks, pending, has_name<PhysicalDisk>);
            continue;
        }
        const auto match =
            match_line(line, {"Model", "Manufacturer", "SerialNumber", "Size", "Capabilities"});
        if (!match) {
            continue;
        }
        if (match->key == "Model") {
            pending.name = std::string(match->value);
        } else if (match->key == "Manufacturer") {
            pending.manufacturer = std::string(match->value);
        } else if (match->key == "SerialNumber") {
            pending.serial_number = std::string(match->value);
        } else if (match->key == "Size") {
            set_size_gb(pending.size_gb, match->value);
        } else {
            // True when the value holds the character 3 anywhere: "{3, 4}" gives true, "{4}" gives
            // false.
            pending.is_boot_disk = contains(match->value, "3");
        }
    }
    // The last instance may have no blank line after it, so the pending record is offered once
    // more at the end.
    end_record(disks, pending, has_name<PhysicalDisk>);
    return disks;
}

std::vector<NetworkAdapter> parse_network_adapters(std::string_view output) {
    std::vector<NetworkAdapter> adapters;
    NetworkAdapter pending;
    for (std::string_view line : output_lines(output)) {
        if (is_blank(line)) {
            end_record(adapters, pending, has_name<NetworkAdapter>);
            continue;
        }
        const auto match =
            match_line(line, {"Name", "Manufacturer", "MACAddress", "NetConnectionStatus"});
        if (!match) {
            continue;
        }
        if (match->key == "Name") {
            // A Name line closes a pending record that already has a name, so two adapters with no
            // blank line between them still come out as two records.
            end_record(adapters, pending, has_name<NetworkAdapter>);
            pending.name = std::string(match->value);
        } else if (match->key == "Manufacturer") {
            pending.manufacturer = std::string(match->value);
        } else if (match->key == "MACAddress") {
            pending.mac_address = std::string(match->value);
        } else {
            pending.status = network_status_word(match->value);
        }
    }
    end_record(adapters, pending, has_name<NetworkAdapter>);
    return adapters;
}

std::vector<SoundDevice> parse_sound_devices(std::string_view output) {
    std::vector<SoundDevice> devices;
    SoundDevice pending;
    for (std::string_view line : output_lines(output)) {
        // wmic lists an instance's properties alphabetically, Manufacturer
        // before Name: only the blank line between instances tells them apart.
        if (is_blank(line)) {
            end_record(devices, pending, has_name<SoundDevice>);
            continue;
        }
        const auto match = match_line(line, {"Name", "Manufacturer", "Status"});
        if (!match) {
            continue;
        }
        if (match->key == "Name") {
            end_record(devices, pending, has_name<SoundDevice>);
            pending.name = std::string(match->value);
        } else if (match->key == "Manufacturer") {
            pending.manufacturer = std::string(match->value);
        } else {
            pending.status = std::string(match->value);
        }
    }
    end_record(devices, pending, has_name<SoundDevice>);
    return devices;
}

std::vector<GpuInfo> parse_gpu_info(std::string_view output) {
    std::vector<GpuInfo> adapters;
    GpuInfo pending;
    for (std::string_view line : output_lines(output)) {
        // AdapterCompatibility and DriverVersion come before Name (wmic's
        // alphabetical order), so a record ends at the blank line after it.
        if (is_blank(line)) {
            end_record(adapters, pending, has_name<GpuInfo>);
            continue;
        }
        const auto match = match_line(line, {"Name", "AdapterCompatibility", "DriverVersion"});
        if (!match) {
            continue;
        }
        if (match->key == "Name") {
            end_record(adapters, pending, has_name<GpuInfo>);
            // name_display_adapter never gives an empty name (empty text becomes "未知设备"), so even
            // a "Name=" line with no value yields a record once that record is ended.
            AdapterNaming naming = name_display_adapter(match->value);
            pending.name = std::move(naming.name);
            pending.vendor = std::move(naming.vendor);
        } else if (match->key == "AdapterCompatibility") {
            pending.manufacturer = std::string(match->value);
        } else {
            pending.driver_version = std::string(match->value);
        }
    }
    end_record(adapters, pending, has_name<GpuInfo>);
    if (adapters.empty()) {
        adapters.push_back(unknown_display_adapter());
    }
    return adapters;
}

std::vector<MemoryStick> parse_memory_sticks(std::string_view output) {
    std::vector<MemoryStick> sticks;
    MemoryStick pending;
    // Memory sticks count as complete by manufacturer, not by name. A stick with an empty
    // Manufacturer is never appended, and its other fields stay pending until the next stick's
    // lines overwrite them.
    const auto has_manufacturer = [](const MemoryStick& stick) {
        return !stick.manufacturer.empty();
    };
    for (std::string_view line : output_lines(output)) {
        const auto match =
            match_line(line, {"Capacity", "DataWidth", "Speed", "DeviceLocator", "Manufacturer"});
        if (!match) {
            continue;
        }
        if (match->key == "Capacity") {
            end_record(sticks, pending, has_manufacturer);
            set_size_gb(pending.size_gb, match->value);
        } else if (match->key == "DataWidth") {
            set_number(pending.data_width, match->value);
        } else if (match->key == "Speed") {
            set_number(pending.frequency_mhz, match->value);
        } else if (match->key == "DeviceLocator") {
            pending.slot = std::string(match->value);
        } else {
            pending.manufacturer = std::string(match->value);
        }
    }
    end_record(sticks, pending, has_manufacturer);
    return sticks;
}

std::expected<Motherboard, std::string> parse_motherboard_info(std::string_view output) {
    Motherboard board;
    for (std::string_view line : output_lines(output)) {
        const auto match = match_line(line, {"Manufacturer", "Product"});
        if (!match) {
            continue;
        }
        (match->key == "Manufacturer" ? board.manufacturer : board.product) =
            std::string(match->value);
    }
    // Only one of the two needs a value: a board with a manufacturer but no product is still
    // returned.
    if (board.manufacturer.empty() && board.product.empty()) {
        return std::unexpected(std::string(no_motherboard_text));
    }
    return board;
}

}  // namespace veltra::hardware
