/*
 * Answers each HardwareSource query by reading files below root_, and keeps nothing between calls.
 * The display, network, sound and disk queries each load pci.ids afresh to name vendors. Display
 * adapters and disks go through per-entry helpers that return nothing for entries to skip. For
 * disks, the block device holding the root mount is resolved first, and then every disk is asked
 * whether it holds that device. Only the CPU, mainboard and disk queries report error text.
 */
#include "hardware/linux/sysfs_source.hpp"

#include <regex>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "hardware/linux/memory_tables.hpp"
#include "hardware/linux/pci_ids.hpp"
#include "hardware/linux/tree_files.hpp"
#include "hardware/text.hpp"
#include "hardware/wmic_parse.hpp"
#include "platform/cpu_cores.hpp"

namespace veltra::hardware {
namespace {

namespace fs = std::filesystem;
using namespace linux_tree;

// 772 is matched against each interface's type file to skip the loopback, and layer_depth_limit
// bounds disk_holds' recursion.
constexpr unsigned loopback_link_type = 772;
constexpr unsigned interface_up_flag = 0x1;
constexpr const char* rom_device_type = "5";
constexpr std::size_t layer_depth_limit = 8;

std::string unreadable_text(std::string_view label, const fs::path& path, std::string_view cause) {
    return fmt::format("{}失败: 无法读取 {}: {}", label, path.string(), cause);
}

// "key<tabs>: value" lines of /proc/cpuinfo.
CpuInfo cpu_from_cpuinfo(std::string_view content) {
    // Every processor block repeats the same keys, so the last block's values stay. model name
    // wins over cpu model.
    CpuInfo cpu;
    std::optional<std::string> model;
    std::optional<std::string> other_model;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        const std::string_view line = content.substr(0, end);
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view key = trim_white_space(line.substr(0, colon));
        const std::string value(trim_white_space(line.substr(colon + 1)));
        if (key == "model name") {
            model = value;
        } else if (key == "cpu model") {
            other_model = value;
        } else if (key == "vendor_id") {
            cpu.manufacturer = value;
        } else if (key == "Serial") {
            cpu.serial_number = value;
        }
    }
    cpu.name = clean_cpu_name(model.value_or(other_model.value_or("")));
    return cpu;
}

std::string pci_vendor_text(const PciIds& ids, const fs::path& device) {
    const auto vendor = read_hex_id(device / "vendor");
    return vendor ? ids.vendor_name(*vendor).value_or("") : std::string();
}

std::string display_adapter_name(const PciIds& ids, std::uint16_t vendor, std::uint16_t device) {
    const std::optional<std::string> vendor_name = ids.vendor_name(vendor);
    // With both names known, their short forms are joined by a space. An unnamed vendor 0x1234
    // with an unnamed device 0xabcd gives PCI 1234 Device abcd.
    const std::string vendor_part =
        vendor_name ? short_form(*vendor_name) : fmt::format("PCI {:04x}", vendor);
    if (auto device_name = ids.device_name(vendor, device)) {
        return vendor_part + " " + short_form(*device_name);
    }
    return fmt::format("{} Device {:04x}", vendor_part, device);
}

std::optional<GpuInfo> display_adapter(const fs::path& root, const PciIds& ids,
                                       const fs::path& device) {
    const auto vendor = read_hex_id(device / "vendor");
    const auto id = read_hex_id(device / "device");
    if (!vendor || !id) {
        return std::nullopt;
    }
    AdapterNaming naming = name_display_adapter(display_adapter_name(ids, *vendor, *id));
    GpuInfo adapter{std::move(naming.name), std::move(naming.vendor), std::nullopt, std::nullopt};
    // manufacturer keeps the full vendor name, unshortened, and stays unset when the vendor is
    // unnamed.
    adapter.manufacturer = ids.vendor_name(*vendor);
    const std::string driver = link_target_name(device / "driver");
    if (!driver.empty()) {
        if (std::string version = read_value(root / "sys/module" / driver / "version");
            !version.empty()) {
            adapter.driver_version = std::move(version);
        }
    }
    return adapter;
}

std::string link_status(const fs::path& interface) {
    // Flags with bit 0 clear give Disconnected whatever operstate says. Otherwise operstate
    // decides, and any state not listed falls back to carrier, where 1 means Connected.
    if (const auto flags = read_hex(interface / "flags");
        flags && (*flags & interface_up_flag) == 0) {
        return "Disconnected";
    }
    const std::string state = read_value(interface / "operstate");
    if (state == "up") {
        return "Connected";
    }
    if (state == "dormant") {
        return "Connecting";
    }
    if (state == "down" || state == "lowerlayerdown" || state == "notpresent") {
        return "Media disconnected";
    }
    return read_value(interface / "carrier") == "1" ? "Connected" : "Unknown";
}

std::string ascii_upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// The device mounted last at "/", as a name below /sys/block or a partition name.
std::optional<std::string> root_device_name(const fs::path& root) {
    auto mounts = read_file(root / "proc/mounts");
    if (!mounts) {
        return std::nullopt;
    }
    std::optional<std::string> device;
    std::string_view text(*mounts);
    // The mount point is the second space-separated field, and the last line mounted at / wins.
    // /dev/nvme0n1p2 gives nvme0n1p2 and /dev/mapper/root gives mapper/root; a root device outside
    // /dev gives nothing.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::size_t first_gap = line.find(' ');
        const std::size_t second_gap = line.find(' ', first_gap + 1);
        if (first_gap != std::string_view::npos &&
            line.substr(first_gap + 1, second_gap - first_gap - 1) == "/") {
            device = std::string(line.substr(0, first_gap));
        }
    }
    if (!device || !device->starts_with("/dev/")) {
        return std::nullopt;
    }
    return device->substr(5);
}

// "mapper/<name>" as the "dm-<n>" whose device-mapper name it is.
std::string block_name(const fs::path& root, const std::string& device) {
    // mapper/root becomes the dm-N entry whose dm/name file reads root, or stays root when none
    // does.
    if (!device.starts_with("mapper/")) {
        return fs::path(device).filename().string();
    }
    const std::string mapped = device.substr(7);
    for (const fs::path& entry : sorted_entries(root / "sys/block")) {
        if (read_value(entry / "dm/name") == mapped) {
            return entry.filename().string();
        }
    }
    return mapped;
}

// Whether `disk` holds `device`: it is the disk, one of its partitions, or a
// layer (device mapper, software RAID) built on one of those.
bool disk_holds(const fs::path& root, const std::string& disk, const std::string& device,
                std::size_t depth) {
    if (device.empty()) {
        return false;
    }
    std::error_code error;
    // A partition appears as a subfolder of its disk, so sda holds sda1 through
    // /sys/block/sda/sda1.
    if (device == disk || fs::exists(root / "sys/block" / disk / device, error)) {
        return true;
    }
    if (depth >= layer_depth_limit) {
        return false;
    }
    // Each slaves entry is a device the layer is built on. dm-0 on nvme0n1p3 recurses with
    // nvme0n1p3, which /sys/block/nvme0n1/nvme0n1p3 places on nvme0n1.
    for (const fs::path& lower : sorted_entries(root / "sys/block" / device / "slaves")) {
        if (disk_holds(root, disk, lower.filename().string(), depth + 1)) {
            return true;
        }
    }
    return false;
}

// Virtual and NVMe drives name their maker by a PCI vendor id, SCSI ones by a word.
std::string disk_maker(const PciIds& ids, const fs::path& device) {
    std::string vendor = read_value(device / "vendor");
    // Vendor text 0x1af4 is looked up as a PCI id, and an unnamed id keeps the raw text. A word
    // such as ATA is returned unchanged.
    if (vendor.starts_with("0x")) {
        if (const auto id = read_hex_id(device / "vendor")) {
            return ids.vendor_name(*id).value_or(vendor);
        }
    }
    return vendor;
}

struct DiskContext {
    // Holds references, so a context must not outlive the root path and PciIds it was built from.
    const fs::path& root;
    const PciIds& ids;
    std::optional<std::string> root_device;
};

std::optional<PhysicalDisk> physical_disk(const DiskContext& context, const fs::path& block) {
    const fs::path device = block / "device";
    std::error_code error;
    if (!fs::exists(device, error) || read_value(device / "type") == rom_device_type) {
        return std::nullopt;  // loop, RAM and mapper devices have no device; drives for discs
    }
    // Model and serial fall back to the block name and to the block's own serial file. Size
    // 1953525168 shifted right by 21 gives 931.
    PhysicalDisk disk;
    disk.name = read_value(device / "model");
    if (disk.name.empty()) {
        disk.name = block.filename().string();
    }
    disk.manufacturer = disk_maker(context.ids, device);
    disk.serial_number = read_value(device / "serial");
    if (disk.serial_number.empty()) {
        disk.serial_number = read_value(block / "serial");
    }
    // 512-byte sectors; shifting by 21 gives GiB without overflowing.
    disk.size_gb = parse_unsigned<std::uint64_t>(read_value(block / "size")).value_or(0) >> 21;
    // When the root device could not be resolved, no disk is marked as the boot disk.
    disk.is_boot_disk = context.root_device && disk_holds(context.root, block.filename().string(),
                                                          *context.root_device, 0);
    return disk;
}

const std::regex& sound_card_line() {
    static const std::regex line(R"(^\s*(\d+)\s+\[[^\]]*\]:\s*.*?\s-\s(.*)$)");
    return line;
}

}  // namespace

std::expected<CpuInfo, std::string> SysfsHardwareSource::get_cpu_info() {
    const fs::path path = root_ / "proc/cpuinfo";
    auto content = read_file(path);
    if (!content) {
        return std::unexpected(unreadable_text("获取CPU信息", path, content.error()));
    }
    CpuInfo cpu = cpu_from_cpuinfo(*content);
    cpu.cores = platform::physical_core_count(root_);
    return cpu;
}

std::vector<GpuInfo> SysfsHardwareSource::get_gpu_info() {
    // The whole-name match drops connector entries such as card0-HDMI-A-1. Cards that resolve to
    // the same device are counted once.
    static const std::regex card_name("card[0-9]+");
    const PciIds ids = PciIds::load(root_);
    std::vector<GpuInfo> adapters;
    std::set<fs::path> seen;
    for (const fs::path& card : sorted_entries(root_ / "sys/class/drm")) {
        std::error_code error;
        const fs::path device = fs::weakly_canonical(card / "device", error);
        if (!std::regex_match(card.filename().string(), card_name) || error ||
            !seen.insert(device).second) {
            continue;
        }
        if (auto adapter = display_adapter(root_, ids, device)) {
            adapters.push_back(std::move(*adapter));
        }
    }
    // An empty result becomes one placeholder adapter.
    if (adapters.empty()) {
        adapters.push_back(unknown_display_adapter());
    }
    return adapters;
}

std::vector<MemoryStick> SysfsHardwareSource::get_memory_sticks() {
    // The raw table comes first. When it cannot be read or lists no module, udev's copy is tried.
    if (auto table = read_file(root_ / "sys/firmware/dmi/tables/DMI")) {
        if (auto sticks = memory_from_smbios(*table); !sticks.empty()) {
            return sticks;
        }
    }
    if (auto database = read_file(root_ / "run/udev/data/+dmi:id")) {
        return memory_from_udev(*database);
    }
    return {};
}

std::expected<Motherboard, std::string> SysfsHardwareSource::get_motherboard_info() {
    const fs::path dmi = root_ / "sys/class/dmi/id";
    Motherboard board{read_value(dmi / "board_vendor"), read_value(dmi / "board_name")};
    // Only both files empty counts as failure; one known field is enough.
    if (board.manufacturer.empty() && board.product.empty()) {
        return std::unexpected(std::string(no_motherboard_text));
    }
    return board;
}

std::vector<NetworkAdapter> SysfsHardwareSource::get_network_adapters() {
    const PciIds ids = PciIds::load(root_);
    std::vector<NetworkAdapter> adapters;
    for (const fs::path& interface : sorted_entries(root_ / "sys/class/net")) {
        // An unreadable type parses to nothing, which never equals 772, so such interfaces are
        // kept.
        if (parse_unsigned<unsigned>(read_value(interface / "type")) == loopback_link_type) {
            continue;
        }
        adapters.push_back(NetworkAdapter{
            interface.filename().string(), pci_vendor_text(ids, interface / "device"),
            ascii_upper(read_value(interface / "address")), link_status(interface)});
    }
    return adapters;
}

std::vector<SoundDevice> SysfsHardwareSource::get_sound_devices() {
    auto cards = read_file(root_ / "proc/asound/cards");
    if (!cards) {
        return {};
    }
    const PciIds ids = PciIds::load(root_);
    std::vector<SoundDevice> devices;
    std::string_view text(*cards);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string line(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        std::smatch match;
        if (!std::regex_match(line, match, sound_card_line())) {
            continue;
        }
        // The first capture locates the card's device folder for its PCI vendor, and the status is
        // always OK.
        const fs::path device = root_ / "sys/class/sound" / ("card" + match[1].str()) / "device";
        devices.push_back(SoundDevice{std::string(trim_white_space(match[2].str())),
                                      pci_vendor_text(ids, device), "OK"});
    }
    return devices;
}

std::expected<std::vector<PhysicalDisk>, std::string> SysfsHardwareSource::get_physical_disks() {
    const fs::path blocks = root_ / "sys/block";
    // Only an unlistable /sys/block is an error; finding no disks is a success.
    if (const std::error_code error = listing_error(blocks)) {
        return std::unexpected(unreadable_text("获取硬盘信息", blocks, error.message()));
    }
    const PciIds ids = PciIds::load(root_);
    DiskContext context{root_, ids, root_device_name(root_)};
    if (context.root_device) {
        // Turns mapper/<name> into its dm-N name so that disk_holds can walk /sys/block from it.
        context.root_device = block_name(root_, *context.root_device);
    }
    std::vector<PhysicalDisk> disks;
    for (const fs::path& block : sorted_entries(blocks)) {
        if (auto disk = physical_disk(context, block)) {
            disks.push_back(std::move(*disk));
        }
    }
    return disks;
}

}  // namespace veltra::hardware
