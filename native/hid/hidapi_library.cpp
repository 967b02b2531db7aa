#include "hid/hidapi_library.hpp"

#include <hidapi.h>

#include "hid/text_encoding.hpp"

namespace veltra::hid {
namespace {

HidLibraryError last_error(hid_device* device) {
    return HidLibraryError::library(wide_to_utf8(hid_error(device)));
}

HidResult<std::size_t> count_or_error(int result, hid_device* device) {
    if (result < 0) {
        return std::unexpected(last_error(device));
    }
    return static_cast<std::size_t>(result);
}

class HidapiDevice final : public HidDevice {
  public:
    explicit HidapiDevice(hid_device* handle) : handle_(handle) {}
    ~HidapiDevice() override { hid_close(handle_); }
    HidapiDevice(const HidapiDevice&) = delete;
    HidapiDevice& operator=(const HidapiDevice&) = delete;

    HidResult<std::size_t> write(std::span<const std::uint8_t> data) override {
        return count_or_error(hid_write(handle_, data.data(), data.size()), handle_);
    }

    HidResult<std::size_t> read(std::span<std::uint8_t> buffer, int timeout_ms) override {
        return count_or_error(hid_read_timeout(handle_, buffer.data(), buffer.size(), timeout_ms),
                              handle_);
    }

    HidResult<std::size_t> get_feature_report(std::span<std::uint8_t> buffer) override {
        return count_or_error(hid_get_feature_report(handle_, buffer.data(), buffer.size()),
                              handle_);
    }

    HidResult<std::size_t> send_feature_report(std::span<const std::uint8_t> data) override {
        return count_or_error(hid_send_feature_report(handle_, data.data(), data.size()), handle_);
    }

  private:
    hid_device* handle_;
};

HidResult<std::unique_ptr<HidDevice>> wrap_opened(hid_device* handle) {
    if (handle == nullptr) {
        return std::unexpected(last_error(nullptr));
    }
    return std::make_unique<HidapiDevice>(handle);
}

HidInterfaceEntry to_entry(const hid_device_info& info) {
    return HidInterfaceEntry{
        .path = info.path != nullptr ? info.path : "",
        .vendor_id = info.vendor_id,
        .product_id = info.product_id,
        .serial_number = wide_to_utf8(info.serial_number),
        .manufacturer_string = wide_to_utf8(info.manufacturer_string),
        .product_string = wide_to_utf8(info.product_string),
    };
}

class HidapiLibrary final : public HidLibrary {
  public:
    HidResult<std::vector<HidInterfaceEntry>> enumerate() override {
        // hidapi answers NULL both for "nothing found" and for a failure it
        // cannot tell apart; either way there is nothing to list.
        hid_device_info* first = hid_enumerate(0, 0);
        std::vector<HidInterfaceEntry> entries;
        for (const hid_device_info* info = first; info != nullptr; info = info->next) {
            entries.push_back(to_entry(*info));
        }
        hid_free_enumeration(first);
        return entries;
    }

    HidResult<std::unique_ptr<HidDevice>> open(
        std::uint16_t vendor_id, std::uint16_t product_id,
        const std::optional<std::string>& serial_number) override {
        if (!serial_number) {
            return wrap_opened(hid_open(vendor_id, product_id, nullptr));
        }
        const std::wstring wide = utf8_to_wide(*serial_number);
        return wrap_opened(hid_open(vendor_id, product_id, wide.c_str()));
    }

    HidResult<std::unique_ptr<HidDevice>> open_path(const std::string& path) override {
        return wrap_opened(hid_open_path(path.c_str()));
    }
};

}  // namespace

HidResult<std::shared_ptr<HidLibrary>> open_hidapi_library() {
    if (hid_init() != 0) {
        return std::unexpected(HidLibraryError::init_failed());
    }
    return std::make_shared<HidapiLibrary>();
}

}  // namespace veltra::hid
