// hidraw's own write() has no time limit: writes go through a descriptor of
// our own on the node.

#include <utility>

#include "hid/hidapi_report_writer.hpp"
#include "hid/linux/hidraw_output.hpp"

namespace veltra::hid {
namespace {

class HidrawReportWriter final : public HidapiReportWriter {
  public:
    explicit HidrawReportWriter(hidraw::HidrawOutput output) : output_(std::move(output)) {}

    std::size_t report_length() const override { return output_.report_length(); }

    HidResult<std::size_t> write(hid_device*, std::span<const std::uint8_t> report,
                                 std::chrono::milliseconds timeout) override {
        return output_.write(report, timeout);
    }

  private:
    hidraw::HidrawOutput output_;
};

}  // namespace

HidResult<std::unique_ptr<HidapiReportWriter>> open_report_writer(const std::string& path) {
    auto output = hidraw::HidrawOutput::open(path);
    if (!output) {
        return std::unexpected(output.error());
    }
    return std::make_unique<HidrawReportWriter>(std::move(*output));
}

}  // namespace veltra::hid
