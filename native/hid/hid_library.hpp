#pragma once
// The thin layer over the HID library. The manager talks to devices only
// through these interfaces; hidapi and the simulated device set implement them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace veltra::hid {

// The failure of one call of the library layer. `text()` is the cause the
// manager writes after its own prefix.
class HidLibraryError {
  public:
    // The library reported a failure; `message` is its last error text, or
    // none when the library had none or it was not valid text.
    static HidLibraryError library(std::optional<std::string> message);
    static HidLibraryError init_failed();
    static HidLibraryError empty_data();
    static HidLibraryError incomplete_send(std::size_t sent, std::size_t length);
    // A request the manager refuses before it reaches the library.
    static HidLibraryError invalid_request(std::string reason);

    const std::string& text() const { return text_; }

  private:
    explicit HidLibraryError(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

template <class T>
using HidResult = std::expected<T, HidLibraryError>;

// One interface found by an enumeration. `path` holds the library's bytes as
// they are, since opening by path needs them unchanged.
struct HidInterfaceEntry {
    std::string path;
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::optional<std::string> serial_number;
    std::optional<std::string> manufacturer_string;
    std::optional<std::string> product_string;
};

// How long a write may wait for the device before it fails.
inline constexpr std::chrono::milliseconds kWriteTimeout{1000};

// The report as it goes out: shorter than `report_length` (report id byte
// included), it is padded with zero bytes to that length; otherwise unchanged.
std::vector<std::uint8_t> padded_report(std::span<const std::uint8_t> data,
                                        std::size_t report_length);

// An open device. Destroying it closes the handle.
class HidDevice {
  public:
    virtual ~HidDevice() = default;
    // Every backend's write: pads the report to the output report length,
    // sends it within kWriteTimeout and returns the number of bytes written,
    // which for a short report is that length.
    HidResult<std::size_t> write(std::span<const std::uint8_t> data);
    // Waits up to `timeout_ms` for one input report (a negative time-out waits
    // without limit); returns the bytes delivered, 0 after the time-out.
    virtual HidResult<std::size_t> read(std::span<std::uint8_t> buffer, int timeout_ms) = 0;
    // `buffer[0]` names the report; returns the bytes delivered, report id included.
    virtual HidResult<std::size_t> get_feature_report(std::span<std::uint8_t> buffer) = 0;
    // Returns the number of bytes the library reports as sent.
    virtual HidResult<std::size_t> send_feature_report(std::span<const std::uint8_t> data) = 0;

  protected:
    // The length of the device's output reports with the report id byte, as
    // the device describes them; 0 when it is unknown (nothing is padded then).
    virtual std::size_t output_report_length() const = 0;
    // Told before each write_report how long the report was before padding
    // (the simulator's report log keeps the report as the caller wrote it).
    virtual void note_unpadded_size(std::size_t) {}
    // Sends exactly these bytes, giving up once `timeout` has passed.
    virtual HidResult<std::size_t> write_report(std::span<const std::uint8_t> report,
                                                std::chrono::milliseconds timeout) = 0;
};

class HidLibrary {
  public:
    virtual ~HidLibrary() = default;
    // Every HID interface present, in the library's order; finding none is an
    // empty list, not a failure.
    virtual HidResult<std::vector<HidInterfaceEntry>> enumerate() = 0;
    // Enumerates afresh and opens the first interface with the pair (and the
    // serial number, when one is given).
    virtual HidResult<std::unique_ptr<HidDevice>> open(
        std::uint16_t vendor_id, std::uint16_t product_id,
        const std::optional<std::string>& serial_number) = 0;
    virtual HidResult<std::unique_ptr<HidDevice>> open_path(const std::string& path) = 0;
};

// Initialises a library; called again after a failure.
using HidLibraryFactory = std::function<HidResult<std::shared_ptr<HidLibrary>>()>;

// The environment variables that select the simulated device set instead of
// the real library, and the file where it logs the reports it receives.
inline constexpr const char* kSimulatorVariable = "VELTRAMONDE_HID_SIMULATOR";
inline constexpr const char* kSimulatorLogVariable = "VELTRAMONDE_HID_LOG";

// The simulator when `VELTRAMONDE_HID_SIMULATOR` names a file, hidapi otherwise
// (where this build has it).
HidResult<std::shared_ptr<HidLibrary>> open_default_hid_library();

}  // namespace veltra::hid
