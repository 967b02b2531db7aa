/*
 * Builds the library layer's error texts and the write path that every backend shares.
 * HidDevice::write refuses empty data and pads the report to the output report length. It then
 * tells the backend the unpadded size and sends the padded report through write_report within
 * kWriteTimeout.
 */
#include "hid/hid_library.hpp"

#include <fmt/format.h>

namespace veltra::hid {

HidLibraryError HidLibraryError::library(std::optional<std::string> message) {
    return HidLibraryError("hidapi error: " + message.value_or("(could not get error message)"));
}

HidLibraryError HidLibraryError::init_failed() {
    return HidLibraryError("Failed to initialize hidapi");
}

HidLibraryError HidLibraryError::empty_data() {
    return HidLibraryError("Invalid data: size can not be 0");
}

HidLibraryError HidLibraryError::incomplete_send(std::size_t sent, std::size_t length) {
    return HidLibraryError(
        fmt::format("Failed to send all data: only sent {} out of {} bytes", sent, length));
}

std::vector<std::uint8_t> padded_report(std::span<const std::uint8_t> data,
                                        std::size_t report_length) {
    std::vector<std::uint8_t> report(data.begin(), data.end());
    // Padding only ever lengthens the report, and a length of 0 leaves it as it is. For example, 3
    // bytes with a length of 65 become 65 bytes, of which the last 62 are zero.
    if (report.size() < report_length) {
        report.resize(report_length, 0);
    }
    return report;
}

HidResult<std::size_t> HidDevice::write(std::span<const std::uint8_t> data) {
    // This check runs before padding, which would otherwise turn empty data into a full report of
    // zeros.
    if (data.empty()) {
        return std::unexpected(HidLibraryError::empty_data());
    }
    const std::vector<std::uint8_t> report = padded_report(data, output_report_length());
    note_unpadded_size(data.size());
    return write_report(report, kWriteTimeout);
}

HidLibraryError HidLibraryError::invalid_request(std::string reason) {
    return HidLibraryError(std::move(reason));
}

}  // namespace veltra::hid
