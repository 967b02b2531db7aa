#pragma once
// How output reports reach a device that hidapi opened, one adapter per
// system: the device's output report length, and a write bounded in time.

#include <hidapi.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "hid/hid_library.hpp"

namespace veltra::hid {

class HidapiReportWriter {
  public:
    virtual ~HidapiReportWriter() = default;
    // The length of the device's output reports with the report id byte; 0
    // when it is unknown.
    virtual std::size_t report_length() const = 0;
    // Sends exactly `report` to the device that `handle` holds open, giving up
    // once `timeout` has passed; answers the bytes written.
    virtual HidResult<std::size_t> write(hid_device* handle, std::span<const std::uint8_t> report,
                                         std::chrono::milliseconds timeout) = 0;
};

// The writer for the device at `path`.
HidResult<std::unique_ptr<HidapiReportWriter>> open_report_writer(const std::string& path);

// A hidapi result as a byte count, or hidapi's last error for `device`.
HidResult<std::size_t> hidapi_count_or_error(int result, hid_device* device);

}  // namespace veltra::hid
