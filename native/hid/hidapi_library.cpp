/*
 * Adapts hidapi to the HidLibrary and HidDevice interfaces. Enumeration turns hidapi's linked list
 * into entries whose text is converted from wide strings to UTF-8. Every open ends with an open by
 * path, and each handle is paired with a system-specific report writer that carries output
 * reports. Input reads and feature reports call hidapi directly, and negative hidapi results
 * become errors that carry hid_error's text.
 */
#include "hid/hidapi_library.hpp"

#include <hidapi.h>

#include <cwchar>

#include "hid/hidapi_report_writer.hpp"
#include "hid/text_encoding.hpp"

namespace veltra::hid {
namespace {

// With a null device, hid_error reports hidapi's last error that was not tied to a device, which
// is what a failed open leaves.
HidLibraryError last_error(hid_device* device) {
    return HidLibraryError::library(wide_to_utf8(hid_error(device)));
}

class HidapiDevice final : public HidDevice {
  public:
    HidapiDevice(hid_device* handle, std::unique_ptr<HidapiReportWriter> writer)
        : handle_(handle), writer_(std::move(writer)) {}
    // Copying is deleted, so each handle is closed exactly once, by the object that owns it.
    ~HidapiDevice() override { hid_close(handle_); }
    HidapiDevice(const HidapiDevice&) = delete;
    HidapiDevice& operator=(const HidapiDevice&) = delete;

    HidResult<std::size_t> read(std::span<std::uint8_t> buffer, int timeout_ms) override {
        return hidapi_count_or_error(
            hid_read_timeout(handle_, buffer.data(), buffer.size(), timeout_ms), handle_);
    }

    HidResult<std::size_t> get_feature_report(std::span<std::uint8_t> buffer) override {
        return hidapi_count_or_error(hid_get_feature_report(handle_, buffer.data(), buffer.size()),
                                     handle_);
    }

    HidResult<std::size_t> send_feature_report(std::span<const std::uint8_t> data) override {
        return hidapi_count_or_error(hid_send_feature_report(handle_, data.data(), data.size()),
                                     handle_);
    }

  protected:
    // Output reports go through the writer, not through hidapi, so their length and time limit
    // both come from the writer.
    std::size_t output_report_length() const override { return writer_->report_length(); }

    HidResult<std::size_t> write_report(std::span<const std::uint8_t> report,
                                        std::chrono::milliseconds timeout) override {
        return writer_->write(handle_, report, timeout);
    }

  private:
    hid_device* handle_;
    std::unique_ptr<HidapiReportWriter> writer_;
};

HidResult<std::unique_ptr<HidDevice>> open_hidapi_path(const std::string& path) {
    hid_device* handle = hid_open_path(path.c_str());
    if (handle == nullptr) {
        return std::unexpected(last_error(nullptr));
    }
    // If the writer cannot be created, the hidapi handle just opened is closed before the error is
    // returned.
    auto writer = open_report_writer(path);
    if (!writer) {
        hid_close(handle);
        return std::unexpected(writer.error());
    }
    return std::make_unique<HidapiDevice>(handle, std::move(*writer));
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

    // As hid_open does it (a fresh enumeration, the first interface with the
    // pair and serial number, opened by its path), so that the path is known.
    HidResult<std::unique_ptr<HidDevice>> open(
        std::uint16_t vendor_id, std::uint16_t product_id,
        const std::optional<std::string>& serial_number) override {
        // The serial is widened once so that it can be compared with wcscmp against hidapi's wide
        // strings.
        const std::optional<std::wstring> wide =
            serial_number ? std::optional(utf8_to_wide(*serial_number)) : std::nullopt;
        hid_device_info* first = hid_enumerate(vendor_id, product_id);
        std::optional<std::string> path;
        // The !path condition stops the walk at the first interface that matches.
        for (const hid_device_info* info = first; info != nullptr && !path; info = info->next) {
            // With no serial requested, any interface matches; with one requested, an interface
            // reporting no serial never matches.
            const bool serial_matches =
                !wide || (info->serial_number != nullptr &&
                          std::wcscmp(info->serial_number, wide->c_str()) == 0);
            // Interfaces that report no path are skipped, because an open by path is the only way
            // this function opens a device.
            if (info->vendor_id == vendor_id && info->product_id == product_id && serial_matches &&
                info->path != nullptr) {
                path = info->path;
            }
        }
        // The path has already been copied into a std::string, so the list can be freed before the
        // open.
        hid_free_enumeration(first);
        if (!path) {
            return std::unexpected(
                HidLibraryError::library("Device with requested VID/PID/(SerialNumber) not found"));
        }
        return open_hidapi_path(*path);
    }

    HidResult<std::unique_ptr<HidDevice>> open_path(const std::string& path) override {
        return open_hidapi_path(path);
    }
};

}  // namespace

// Only negative results are errors; 0 passes through as a count, as hid_read_timeout returns when
// no report arrives in time.
HidResult<std::size_t> hidapi_count_or_error(int result, hid_device* device) {
    if (result < 0) {
        return std::unexpected(last_error(device));
    }
    return static_cast<std::size_t>(result);
}

HidResult<std::shared_ptr<HidLibrary>> open_hidapi_library() {
    // Any nonzero result from hid_init fails the open, and no library object is created.
    if (hid_init() != 0) {
        return std::unexpected(HidLibraryError::init_failed());
    }
    return std::make_shared<HidapiLibrary>();
}

}  // namespace veltra::hid
