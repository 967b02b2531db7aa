// hidapi writes on Windows itself: padded to the output report length, and
// given up after 1000 ms.

#include <windows.h>
// windows.h first; the HID headers declare C functions without saying so.
extern "C" {
#include <hidsdi.h>
}

#include "hid/hidapi_report_writer.hpp"

namespace veltra::hid {
namespace {

// The output report length the system reads from the device's description,
// the same that hidapi's Windows backend pads to.
std::size_t windows_output_report_length(const std::string& path) {
    HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return 0;
    }
    std::size_t length = 0;
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (HidD_GetPreparsedData(handle, &preparsed)) {
        HIDP_CAPS caps{};
        if (HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS) {
            length = caps.OutputReportByteLength;
        }
        HidD_FreePreparsedData(preparsed);
    }
    CloseHandle(handle);
    return length;
}

class HidapiOwnWriter final : public HidapiReportWriter {
  public:
    explicit HidapiOwnWriter(std::size_t report_length) : report_length_(report_length) {}

    std::size_t report_length() const override { return report_length_; }

    HidResult<std::size_t> write(hid_device* handle, std::span<const std::uint8_t> report,
                                 std::chrono::milliseconds) override {
        return hidapi_count_or_error(hid_write(handle, report.data(), report.size()), handle);
    }

  private:
    std::size_t report_length_;
};

}  // namespace

HidResult<std::unique_ptr<HidapiReportWriter>> open_report_writer(const std::string& path) {
    return std::make_unique<HidapiOwnWriter>(windows_output_report_length(path));
}

}  // namespace veltra::hid
