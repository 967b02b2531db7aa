#pragma once
// Output reports on a Linux hidraw node. hidraw's write() blocks until the
// device takes the report or the USB transfer times out, whatever poll() and
// O_NONBLOCK say, so the adapter writes through a descriptor of its own on the
// same node, from a writer thread of its own: the caller waits only as long as
// it allows. The output report length is read from the node's report
// descriptor so that short reports can be padded.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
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
    // Opens `path` for writing and reads its output report length (0 when the
    // node has no report descriptor).
    static HidResult<HidrawOutput> open(const std::string& path);

    // Takes over the blocking descriptor `fd` (closed on failure too) and
    // starts its writer thread.
    static HidResult<HidrawOutput> adopt(int fd, std::size_t report_length);

    // Never waits for a write in progress: the writer thread closes the
    // descriptor once the device lets its write go.
    ~HidrawOutput();
    HidrawOutput(HidrawOutput&& other) noexcept;
    HidrawOutput& operator=(HidrawOutput&& other) noexcept;
    HidrawOutput(const HidrawOutput&) = delete;
    HidrawOutput& operator=(const HidrawOutput&) = delete;

    std::size_t report_length() const { return report_length_; }

    // Writes the report as it is, waiting at most `timeout` for the node to
    // take it; returns the number of bytes written. While a write that timed
    // out is still stuck in the device, further writes fail at once. One
    // caller at a time.
    HidResult<std::size_t> write(std::span<const std::uint8_t> report,
                                 std::chrono::milliseconds timeout);

    struct Writer;

  private:
    HidrawOutput(std::shared_ptr<Writer> writer, std::size_t report_length);
    void release();

    std::shared_ptr<Writer> writer_;
    std::size_t report_length_;
};

}  // namespace veltra::hid::hidraw
