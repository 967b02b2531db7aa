#pragma once
// Output reports on a Linux hidraw node. hidapi's hidraw backend hands a write
// to a plain blocking write(), so the adapter writes through a descriptor of
// its own on the same node: bounded in time, and with the output report length
// read from the node's report descriptor so that short reports can be padded.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "hid/hid_library.hpp"

namespace veltra::hid::hidraw {

// The length of the longest output report a report descriptor describes, with
// the report id byte (a device without numbered reports takes report id 0
// there); 0 when it describes no output report.
std::size_t output_report_length(std::span<const std::uint8_t> descriptor);

class HidrawOutput {
  public:
    // Opens `path` for non-blocking writes and reads its output report length
    // (0 when the node has no report descriptor).
    static HidResult<HidrawOutput> open(const std::string& path);

    // Takes over `fd`, which must be non-blocking.
    HidrawOutput(int fd, std::size_t report_length);
    ~HidrawOutput();
    HidrawOutput(HidrawOutput&& other) noexcept;
    HidrawOutput& operator=(HidrawOutput&& other) noexcept;
    HidrawOutput(const HidrawOutput&) = delete;
    HidrawOutput& operator=(const HidrawOutput&) = delete;

    std::size_t report_length() const { return report_length_; }

    // Writes the report as it is, waiting at most `timeout` for the node to
    // take it; returns the number of bytes written.
    HidResult<std::size_t> write(std::span<const std::uint8_t> report,
                                 std::chrono::milliseconds timeout);

  private:
    int fd_;
    std::size_t report_length_;
};

}  // namespace veltra::hid::hidraw
