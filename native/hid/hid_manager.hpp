#pragma once
// The HID manager: the HID library with the interfaces of the last enumeration,
// and the open devices, each kept under its device key. It moves bytes
// unchanged in both directions and knows nothing of device models.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hid/hid_library.hpp"

namespace veltra::hid {

// One enumerated HID interface, as the commands answer it.
struct HidDeviceInfo {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::optional<std::string> serial_number;
    std::optional<std::string> manufacturer_string;
    std::optional<std::string> product_string;
    std::string device_path;

    template <class V>
    void visit_fields(V&& v) const {
        v("vendor_id", vendor_id);
        v("product_id", product_id);
        v("serial_number", serial_number);
        v("manufacturer_string", manufacturer_string);
        v("product_string", product_string);
        v("device_path", device_path);
    }

    bool operator==(const HidDeviceInfo&) const = default;
};

HidDeviceInfo make_device_info(const HidInterfaceEntry& entry);

// The key of a device opened by ids: "F799:470A".
std::string device_key(std::uint16_t vendor_id, std::uint16_t product_id);

// Buffers asked for by a read or a feature-report call are limited to this size.
inline constexpr std::uint64_t kMaxBufferSize = 64 * 1024;

// What the error texts of the device calls begin with.
inline constexpr std::string_view kWriteFailed = "写入数据失败: ";
inline constexpr std::string_view kReadFailed = "读取数据失败: ";
inline constexpr std::string_view kGetFeatureFailed = "获取特性报告失败: ";
inline constexpr std::string_view kSendFeatureFailed = "发送特性报告失败: ";

// A copy shares the library with its cached interface list and the map of open
// devices with every other copy. The `api` lock covers the library-wide calls
// (enumerations and opens), one at a time. The map's lock is held only to find,
// add or remove an entry, never across a library call; each open device has a
// lock of its own for its calls, so the calls of one device run one at a time
// and those of different devices beside each other. Only the opens hold two
// locks at once: `api`, then the map's. A handle whose entry is replaced or
// removed closes once the call running on it has returned.
class HidManager {
  public:
    // Enumerates every interface into a new cached list.
    static HidResult<HidManager> create(std::shared_ptr<HidLibrary> library);

    // Refreshes the cached list; an enumeration failure leaves it empty and is
    // only reported on standard output.
    std::vector<HidDeviceInfo> list_hid_devices() const;
    std::expected<std::string, std::string> open_hid_device(std::uint16_t vendor_id,
                                                            std::uint16_t product_id) const;
    // Looks the serial number up in the cached list only.
    std::expected<std::string, std::string> open_hid_device_by_serial(
        const std::string& serial_number) const;
    std::expected<void, std::string> close_hid_device(const std::string& key) const;
    std::expected<std::size_t, std::string> write_hid_device(
        const std::string& key, std::span<const std::uint8_t> data) const;
    std::expected<std::vector<std::uint8_t>, std::string> read_hid_device(
        const std::string& key, std::uint64_t buffer_size, std::int32_t timeout_ms) const;
    std::expected<std::vector<std::uint8_t>, std::string> get_feature_report(
        const std::string& key, std::uint8_t report_id, std::uint64_t buffer_size) const;
    std::expected<void, std::string> send_feature_report(const std::string& key,
                                                         std::span<const std::uint8_t> data) const;

  private:
    struct Api;
    struct Devices;
    HidManager(std::shared_ptr<Api> api, std::shared_ptr<Devices> devices);

    struct OpenDevice;
    void store(const std::string& key, std::unique_ptr<HidDevice> device) const;
    std::shared_ptr<OpenDevice> find(const std::string& key) const;
    template <class Call>
    auto with_device(const std::string& key, Call&& call) const;

    std::shared_ptr<Api> api_;
    std::shared_ptr<Devices> devices_;
};

// A slot for one manager, filled once by a successful `init` and never emptied.
class HidManagerSlot {
  public:
    // Creates the manager unless the slot holds one already; after a failure the
    // slot stays empty and the next call tries again.
    std::expected<void, std::string> init(const HidLibraryFactory& open_library);
    // Never creates a manager, and never waits for one being created: the
    // device calls take it on the thread that dispatches them.
    std::expected<HidManager, std::string> get() const;

  private:
    std::mutex creating_;       // one creation at a time, across the library's start
    mutable std::mutex mutex_;  // the manager alone
    std::optional<HidManager> manager_;
};

// The process-wide slot, created empty on first use.
HidManagerSlot& HID_MANAGER();

// Both on `HID_MANAGER()`; `init_hid_manager` opens the default library.
std::expected<void, std::string> init_hid_manager();
std::expected<HidManager, std::string> get_hid_manager();

}  // namespace veltra::hid
