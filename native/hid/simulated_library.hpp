#pragma once
// A simulated device set behind the HID library interface, for developers
// without devices and for end-to-end tests. The devices are described in a
// JSON file:
//
//   {
//     "interfaces": [
//       {
//         "vendor_id": 63385, "product_id": 18186,
//         "serial_number": "FC-0001",            // text, or null / absent for none
//         "manufacturer_string": "Tessivo",       // text, or null / absent
//         "product_string": "QV-FanController",   // text, or null / absent
//         "path": "sim:fan-controller",           // empty: opened by ids and serial
//         "output_report_length": 65,             // what the library pads short writes to
//         "write_delay_ms": 0,                    // a stalled device: each write waits so long
//         "open_delay_ms": 0,                     // a hanging open: each open waits so long,
//                                                 // then does as the file says by then
//         "plug_count": 0,                        // raised: unplugged and plugged in again
//         "feature_reports": [[7, 1, 2, 3]],      // byte 0 is the report id
//         "input_reports": [
//           {"when": "always", "data": [1, 0, 30]},              // answers every read
//           {"when": "open", "delay_ms": 200, "data": [1, 5]},   // once, after opening
//           {"when": "write", "match": [1, 1, 1], "data": [1, 2]} // after a write so starting
//         ],
//         "errors": {"open": "...", "write": "...", "read": "...",
//                    "get_feature_report": "...", "send_feature_report": "..."}
//       }
//     ],
//     "enumeration_error": "..."                 // optional: every enumeration fails
//   }
//
// A bare array of interfaces is accepted as well. The file is read again on
// every enumeration, open and device call when its modification time or size
// changed, so a test can unplug a device by rewriting the file: calls on an
// open handle of a device that left the file fail, also after it came back.
// Raising `plug_count` does both at once: the device stays listed under its
// path, as after a re-plug between two enumerations, and only a handle opened
// afresh works.
// Writes are taken as they come, as hidraw takes them (the library layer pads
// them); reports shorter than 2 or longer than 16384 bytes are refused.
//
// Every report the devices receive (writes and feature-report sends) is appended
// to the log file, when one is given, as one JSON line:
//   {"timestamp_ms":1700000000000,"serial":"FC-0001","path":"sim:fan-controller",
//    "kind":"output","data":[1,1,1],"length":65}
// with `kind` "output" or "feature", `serial` null for a device without one,
// `data` the report as the application wrote it and `length` the number of
// bytes the device received (with the library's zero padding).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid_library.hpp"

namespace veltra::hid {

class SimulatedHidLibrary final : public HidLibrary {
  public:
    // Nothing is read here; a missing or broken file fails the enumerations.
    explicit SimulatedHidLibrary(std::filesystem::path description,
                                 std::optional<std::filesystem::path> log = std::nullopt);

    HidResult<std::vector<HidInterfaceEntry>> enumerate() override;
    HidResult<std::unique_ptr<HidDevice>> open(
        std::uint16_t vendor_id, std::uint16_t product_id,
        const std::optional<std::string>& serial_number) override;
    HidResult<std::unique_ptr<HidDevice>> open_path(const std::string& path) override;

    // What the devices received, in order (the latest few thousand), for tests. `kind` is "output",
    // "feature", or "feature_request" for the buffer a feature-report read handed over.
    struct ReceivedReport {
        std::string kind;
        std::optional<std::string> serial;
        std::string path;
        std::vector<std::uint8_t> data;
    };
    std::vector<ReceivedReport> received_reports() const;
    std::size_t open_handle_count() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace veltra::hid
