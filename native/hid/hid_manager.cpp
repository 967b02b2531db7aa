/*
 * Keeps one HID library, the interface list of its last enumeration, and a map of open device
 * handles keyed by string. Every copy of a manager shares that state, so a copy returned by the
 * slot sees the devices opened through any other copy. An open runs under the library lock and
 * then files the handle in the map. A device call looks the handle up, releases the map lock, and
 * then runs under that device's own lock. Library and device errors reach callers as strings that
 * begin with a fixed prefix.
 */
#include "hid/hid_manager.hpp"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "hid/text_encoding.hpp"

namespace veltra::hid {

// Shared by every copy of the manager, so a refresh made through one copy is what every other copy
// searches by serial number.
struct HidManager::Api {
    std::mutex mutex;
    std::shared_ptr<HidLibrary> library;
    std::vector<HidInterfaceEntry> interfaces;  // of the last enumeration
};

// Held through a shared_ptr, so a call that found the entry keeps the handle alive even after
// close or a replacing open drops it from the map.
struct HidManager::OpenDevice {
    std::mutex mutex;  // one call of the device at a time
    std::unique_ptr<HidDevice> handle;
};

struct HidManager::Devices {
    std::mutex mutex;  // the map alone
    std::unordered_map<std::string, std::shared_ptr<OpenDevice>> open;
};

namespace {

// Drops text that is not valid UTF-8 rather than repairing it, so such a field comes back empty;
// the device path below is converted instead and is always present.
std::optional<std::string> valid_text_or_none(const std::optional<std::string>& text) {
    if (text && is_valid_utf8(*text)) {
        return text;
    }
    return std::nullopt;
}

// The returned text is the prefix directly followed by the library's own error text.
std::unexpected<std::string> failure(std::string_view prefix, const HidLibraryError& error) {
    return std::unexpected(std::string(prefix) + error.text());
}

// Accepts sizes 1 through kMaxBufferSize inclusive: 65536 passes, while 0 and 65537 are refused
// with an invalid-request error.
std::optional<HidLibraryError> refuse_buffer_size(std::uint64_t size) {
    if (size == 0) {
        return HidLibraryError::invalid_request("Invalid buffer size: size can not be 0");
    }
    if (size > kMaxBufferSize) {
        return HidLibraryError::invalid_request(fmt::format(
            "Invalid buffer size: {} bytes is above the limit of {} bytes", size, kMaxBufferSize));
    }
    return std::nullopt;
}

// The timeout is checked first, so a call with timeout -1 and size 0 reports the timeout; a
// timeout of 0 is accepted.
std::optional<HidLibraryError> refuse_read(std::uint64_t buffer_size, std::int32_t timeout_ms) {
    if (timeout_ms < 0) {
        return HidLibraryError::invalid_request(
            fmt::format("Invalid timeout: {} ms can not be negative", timeout_ms));
    }
    return refuse_buffer_size(buffer_size);
}

}  // namespace

HidDeviceInfo make_device_info(const HidInterfaceEntry& entry) {
    return HidDeviceInfo{
        .vendor_id = entry.vendor_id,
        .product_id = entry.product_id,
        .serial_number = valid_text_or_none(entry.serial_number),
        .manufacturer_string = valid_text_or_none(entry.manufacturer_string),
        .product_string = valid_text_or_none(entry.product_string),
        .device_path = to_valid_utf8(entry.path),
    };
}

// Upper-case hex padded to four digits: vendor 0x1 with product 0xAB gives "0001:00AB". Opening
// the same pair again yields the same key and so replaces the earlier entry.
std::string device_key(std::uint16_t vendor_id, std::uint16_t product_id) {
    return fmt::format("{:04X}:{:04X}", vendor_id, product_id);
}

HidManager::HidManager(std::shared_ptr<Api> api, std::shared_ptr<Devices> devices)
    : api_(std::move(api)), devices_(std::move(devices)) {}

// An enumeration failure here fails the whole creation, while a later refresh only prints it.
HidResult<HidManager> HidManager::create(std::shared_ptr<HidLibrary> library) {
    auto interfaces = library->enumerate();
    if (!interfaces) {
        return std::unexpected(interfaces.error());
    }
    auto api = std::make_shared<Api>();
    api->library = std::move(library);
    api->interfaces = std::move(*interfaces);
    return HidManager(std::move(api), std::make_shared<Devices>());
}

std::vector<HidDeviceInfo> HidManager::list_hid_devices() const {
    std::scoped_lock lock(api_->mutex);
    // Cleared before enumerating, so after a failed refresh a serial-number open finds nothing
    // until a refresh succeeds.
    api_->interfaces.clear();
    if (auto found = api_->library->enumerate()) {
        api_->interfaces = std::move(*found);
    } else {
        fmt::print(stdout, "刷新设备列表失败: {}\n", found.error().text());
        std::fflush(stdout);
    }
    std::vector<HidDeviceInfo> infos;
    infos.reserve(api_->interfaces.size());
    std::ranges::transform(api_->interfaces, std::back_inserter(infos), make_device_info);
    return infos;
}

// The entry stored under the key before is let go of outside the map's lock:
// closing a handle may wait for the call running on it, or for its writer.
void HidManager::store(const std::string& key, std::unique_ptr<HidDevice> device) const {
    auto entry = std::make_shared<OpenDevice>();
    entry->handle = std::move(device);
    std::scoped_lock lock(devices_->mutex);
    std::swap(devices_->open[key], entry);
}

std::shared_ptr<HidManager::OpenDevice> HidManager::find(const std::string& key) const {
    std::scoped_lock lock(devices_->mutex);
    const auto entry = devices_->open.find(key);
    return entry == devices_->open.end() ? nullptr : entry->second;
}

// The library lock is held from the open through the store, which takes the map lock inside it;
// this is the only order in which both are held.
std::expected<std::string, std::string> HidManager::open_hid_device(
    std::uint16_t vendor_id, std::uint16_t product_id) const {
    std::scoped_lock lock(api_->mutex);
    auto device = api_->library->open(vendor_id, product_id, std::nullopt);
    if (!device) {
        return failure("连接设备失败: ", device.error());
    }
    // The key comes from the requested ids, so a second open of the same pair replaces the first
    // handle, which closes once any call running on it returns.
    std::string key = device_key(vendor_id, product_id);
    store(key, std::move(*device));
    return key;
}

std::expected<std::string, std::string> HidManager::open_hid_device_by_serial(
    const std::string& serial_number) const {
    std::scoped_lock lock(api_->mutex);
    const auto& interfaces = api_->interfaces;
    // The first cached interface with an equal serial wins, and interfaces without a serial never
    // match.
    const auto entry = std::ranges::find_if(interfaces, [&](const HidInterfaceEntry& e) {
        return e.serial_number && *e.serial_number == serial_number;
    });
    if (entry == interfaces.end()) {
        return std::unexpected("未找到序列号为 " + serial_number + " 的设备");
    }
    // An entry whose path came back empty falls back to a fresh lookup by ids plus serial;
    // otherwise the cached path is opened directly.
    auto device = entry->path.empty()
                      ? api_->library->open(entry->vendor_id, entry->product_id, serial_number)
                      : api_->library->open_path(entry->path);
    if (!device) {
        return failure("打开设备失败: ", device.error());
    }
    // Here the serial number itself becomes the key that later calls must pass.
    store(serial_number, std::move(*device));
    return serial_number;
}

std::expected<void, std::string> HidManager::close_hid_device(const std::string& key) const {
    std::shared_ptr<OpenDevice> closing;
    {
        std::scoped_lock lock(devices_->mutex);
        const auto entry = devices_->open.find(key);
        if (entry == devices_->open.end()) {
            return std::unexpected("设备未连接: " + key);
        }
        // Moved out under the lock, so the handle's destructor runs when `closing` goes out of
        // scope, after the map lock is released.
        closing = std::move(entry->second);
        devices_->open.erase(entry);
    }
    return {};
}

// Runs `call` on the device under `key` with that device's lock held; the
// entry keeps its handle open until the call has returned.
template <class Call>
auto HidManager::with_device(const std::string& key, Call&& call) const {
    using Result = decltype(call(std::declval<HidDevice&>()));
    // The map lock is taken and released inside find before the device lock is taken, so a device
    // call never holds both.
    const std::shared_ptr<OpenDevice> device = find(key);
    if (!device) {
        return Result(std::unexpect, "设备未连接: " + key);
    }
    std::scoped_lock lock(device->mutex);
    return call(*device->handle);
}

std::expected<std::size_t, std::string> HidManager::write_hid_device(
    const std::string& key, std::span<const std::uint8_t> data) const {
    constexpr std::string_view prefix = kWriteFailed;
    return with_device(key, [&](HidDevice& device) -> std::expected<std::size_t, std::string> {
        if (data.empty()) {
            return failure(prefix, HidLibraryError::empty_data());
        }
        auto written = device.write(data);
        if (!written) {
            return failure(prefix, written.error());
        }
        return *written;
    });
}

std::expected<std::vector<std::uint8_t>, std::string> HidManager::read_hid_device(
    const std::string& key, std::uint64_t buffer_size, std::int32_t timeout_ms) const {
    constexpr std::string_view prefix = kReadFailed;
    using Result = std::expected<std::vector<std::uint8_t>, std::string>;
    return with_device(key, [&](HidDevice& device) -> Result {
        if (auto refused = refuse_read(buffer_size, timeout_ms)) {
            return failure(prefix, *refused);
        }
        // The cast cannot narrow, because refuse_read has already capped the size at 64 KiB.
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(buffer_size), 0);
        auto count = device.read(buffer, timeout_ms);
        if (!count) {
            return failure(prefix, count.error());
        }
        // Trimmed to the count the device reported; min keeps the length within the buffer. A
        // 64-byte buffer that receives 8 bytes returns 8 bytes, and a zero count returns an empty
        // vector.
        buffer.resize(std::min(*count, buffer.size()));
        return buffer;
    });
}

std::expected<std::vector<std::uint8_t>, std::string> HidManager::get_feature_report(
    const std::string& key, std::uint8_t report_id, std::uint64_t buffer_size) const {
    constexpr std::string_view prefix = kGetFeatureFailed;
    using Result = std::expected<std::vector<std::uint8_t>, std::string>;
    return with_device(key, [&](HidDevice& device) -> Result {
        if (auto refused = refuse_buffer_size(buffer_size)) {
            return failure(prefix, *refused);
        }
        // Every byte holds the report id, so byte 0 names the report.
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(buffer_size), report_id);
        auto count = device.get_feature_report(buffer);
        if (!count) {
            return failure(prefix, count.error());
        }
        buffer.resize(std::min(*count, buffer.size()));
        return buffer;
    });
}

std::expected<void, std::string> HidManager::send_feature_report(
    const std::string& key, std::span<const std::uint8_t> data) const {
    constexpr std::string_view prefix = kSendFeatureFailed;
    return with_device(key, [&](HidDevice& device) -> std::expected<void, std::string> {
        if (data.empty()) {
            return failure(prefix, HidLibraryError::empty_data());
        }
        auto sent = device.send_feature_report(data);
        if (!sent) {
            return failure(prefix, sent.error());
        }
        // A short send counts as a failure: 7 bytes sent out of 9 gives an incomplete-send error.
        if (*sent != data.size()) {
            return failure(prefix, HidLibraryError::incomplete_send(*sent, data.size()));
        }
        return {};
    });
}

// creating_ makes a second concurrent init wait, then see the manager the first one stored and
// return success without opening another library.
std::expected<void, std::string> HidManagerSlot::init(const HidLibraryFactory& open_library) {
    constexpr std::string_view prefix = "初始化HID管理器失败: ";
    std::scoped_lock creating(creating_);
    if (get()) {
        return {};
    }
    auto library = open_library();
    if (!library) {
        return failure(prefix, library.error());
    }
    auto manager = HidManager::create(std::move(*library));
    if (!manager) {
        return failure(prefix, manager.error());
    }
    // mutex_ is taken only to publish the result, so get() never waits on the library start that
    // creating_ covers.
    std::scoped_lock lock(mutex_);
    manager_ = std::move(*manager);
    return {};
}

std::expected<HidManager, std::string> HidManagerSlot::get() const {
    std::scoped_lock lock(mutex_);
    if (!manager_) {
        return std::unexpected("HID管理器未初始化");
    }
    // The returned copy shares the library and the open devices with the stored one.
    return *manager_;
}

HidManagerSlot& HID_MANAGER() {
    // A function-local static, so it is constructed once, thread-safely, on the first call.
    static HidManagerSlot slot;
    return slot;
}

std::expected<void, std::string> init_hid_manager() {
    return HID_MANAGER().init(open_default_hid_library);
}

std::expected<HidManager, std::string> get_hid_manager() {
    return HID_MANAGER().get();
}

}  // namespace veltra::hid
