/*
 * Plain data records for each kind of hardware, gathered in HardwareInfo. Each record's
 * visit_fields calls a visitor once per member, passing the member's key and value in a fixed
 * order, and nested records and lists are passed whole. Defaulted equality compares every member,
 * which lets results be compared in tests. Two helpers convert byte counts into whole GiB, one of
 * them capped to 32 bits.
 */
#pragma once
// The PC's static hardware facts, as `get_static_hardware_info` answers them.
// Texts that no source filled stay empty, numbers 0; the optional members are
// null when their source never said.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltra::hardware {

// The display adapter name used when no better one is known.
inline constexpr const char* unknown_device_name = "未知设备";

struct CpuInfo {
    std::string name;
    std::uint64_t cores = 0;
    std::optional<std::string> manufacturer;
    std::optional<std::string> serial_number;

    // A visitor sees only the members named here, under these keys; a member added to the struct
    // without a line here is never visited.
    template <class V>
    void visit_fields(V&& v) const {
        v("name", name);
        v("cores", cores);
        v("manufacturer", manufacturer);
        v("serial_number", serial_number);
    }
    bool operator==(const CpuInfo&) const = default;
};

struct GpuInfo {
    std::string name;
    std::string vendor;  // "NVIDIA", "AMD" or empty
    std::optional<std::string> manufacturer;
    std::optional<std::string> driver_version;

    template <class V>
    void visit_fields(V&& v) const {
        v("name", name);
        v("vendor", vendor);
        v("manufacturer", manufacturer);
        v("driver_version", driver_version);
    }
    bool operator==(const GpuInfo&) const = default;
};

// The one adapter listed when none is known.
inline GpuInfo unknown_display_adapter() {
    // A known name with an empty vendor and both optional members null.
    return GpuInfo{unknown_device_name, "", std::nullopt, std::nullopt};
}

struct MemoryStick {
    std::string manufacturer;
    // Whole GiB in 32 bits; whole_gib_32 produces this width, saturating rather than wrapping.
    std::uint32_t size_gb = 0;
    std::uint32_t frequency_mhz = 0;
    std::string slot;
    std::uint32_t data_width = 0;

    template <class V>
    void visit_fields(V&& v) const {
        v("manufacturer", manufacturer);
        v("size_gb", size_gb);
        v("frequency_mhz", frequency_mhz);
        v("slot", slot);
        v("data_width", data_width);
    }
    bool operator==(const MemoryStick&) const = default;
};

struct Motherboard {
    std::string manufacturer;
    std::string product;

    template <class V>
    void visit_fields(V&& v) const {
        v("manufacturer", manufacturer);
        v("product", product);
    }
    bool operator==(const Motherboard&) const = default;
};

struct NetworkAdapter {
    std::string name;
    std::string manufacturer;
    std::string mac_address;
    std::string status;  // "Connected", "Disconnected", ... or empty when unknown

    template <class V>
    void visit_fields(V&& v) const {
        v("name", name);
        v("manufacturer", manufacturer);
        v("mac_address", mac_address);
        v("status", status);
    }
    bool operator==(const NetworkAdapter&) const = default;
};

struct SoundDevice {
    std::string name;
    std::string manufacturer;
    std::string status;

    template <class V>
    void visit_fields(V&& v) const {
        v("name", name);
        v("manufacturer", manufacturer);
        v("status", status);
    }
    bool operator==(const SoundDevice&) const = default;
};

struct PhysicalDisk {
    std::string name;
    std::string manufacturer;
    std::string serial_number;
    // 64 bits wide, the width whole_gib returns.
    std::uint64_t size_gb = 0;
    bool is_boot_disk = false;

    template <class V>
    void visit_fields(V&& v) const {
        v("name", name);
        v("manufacturer", manufacturer);
        v("serial_number", serial_number);
        v("size_gb", size_gb);
        v("is_boot_disk", is_boot_disk);
    }
    bool operator==(const PhysicalDisk&) const = default;
};

struct HardwareInfo {
    CpuInfo cpu;
    std::vector<GpuInfo> gpu;
    std::vector<MemoryStick> memory_sticks;
    // Null when no source reported a motherboard; a present value may still hold empty texts.
    std::optional<Motherboard> motherboard;
    std::vector<NetworkAdapter> network_adapters;
    std::vector<SoundDevice> sound_devices;
    // Lists may be empty, unlike gpu, for which unknown_display_adapter provides a single
    // placeholder entry.
    std::vector<PhysicalDisk> physical_disks;

    template <class V>
    void visit_fields(V&& v) const {
        v("cpu", cpu);
        v("gpu", gpu);
        v("memory_sticks", memory_sticks);
        v("motherboard", motherboard);
        v("network_adapters", network_adapters);
        v("sound_devices", sound_devices);
        v("physical_disks", physical_disks);
    }
    bool operator==(const HardwareInfo&) const = default;
};

// Byte counts as whole GiB, rounded down; too large for 32 bits saturates.
constexpr std::uint64_t whole_gib(std::uint64_t bytes) {
    // Shifting right by 30 divides by 2^30 and rounds down: 17179869184 bytes gives 16, and
    // 1073741823 bytes gives 0.
    return bytes >> 30;
}
constexpr std::uint32_t whole_gib_32(std::uint64_t bytes) {
    const std::uint64_t gib = whole_gib(bytes);
    // Values above 4294967295 GiB are capped: for example, 2^62 bytes is 2^32 GiB, which becomes
    // UINT32_MAX rather than wrapping to 0.
    return gib > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(gib);
}

}  // namespace veltra::hardware
