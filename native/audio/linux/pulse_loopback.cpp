// Loopback capture on Linux: a PulseAudio record stream on the monitor of the
// default sink, which carries what the default output plays. The stream asks
// for 32-bit float, 48 kHz stereo (the usual shared-mode mix format), and the
// server converts whatever the sink plays into it.

#include <pulse/error.h>
#include <pulse/simple.h>

#include <memory>
#include <utility>
#include <vector>

#include "audio/loopback_source.hpp"

namespace veltra::audio {
namespace {

constexpr std::uint32_t SAMPLE_RATE = 48000;
constexpr std::uint8_t CHANNELS = 2;
constexpr std::uint16_t BLOCK_ALIGN = CHANNELS * sizeof(float);
// One packet is 10 ms; a read blocks until the server has that much.
constexpr std::uint32_t PACKET_FRAMES = SAMPLE_RATE / 100;

std::string pulse_error(const char* step, int code) {
    return std::string(step) + ": " + pa_strerror(code);
}

struct SimpleDeleter {
    void operator()(pa_simple* stream) const { pa_simple_free(stream); }
};
using SimpleStream = std::unique_ptr<pa_simple, SimpleDeleter>;

class PulseLoopback final : public LoopbackSource {
  public:
    explicit PulseLoopback(SimpleStream stream)
        : stream_(std::move(stream)),
          buffer_(static_cast<std::size_t>(PACKET_FRAMES) * BLOCK_ALIGN) {}

    StreamFormat format() const override { return {SAMPLE_RATE, CHANNELS, BLOCK_ALIGN}; }

    std::expected<std::uint32_t, std::string> next_packet_size() override { return PACKET_FRAMES; }

    std::expected<Packet, std::string> get_buffer() override {
        int error = 0;
        if (pa_simple_read(stream_.get(), buffer_.data(), buffer_.size(), &error) < 0) {
            return std::unexpected(pulse_error("pa_simple_read", error));
        }
        return Packet{buffer_, PACKET_FRAMES, false};
    }

    std::expected<void, std::string> release_buffer(std::uint32_t) override { return {}; }

    // The reads block until a packet is there, so one is always ready.
    bool wait_for_packet(std::chrono::milliseconds) override { return true; }

    std::expected<void, std::string> stop() override { return {}; }

  private:
    SimpleStream stream_;
    std::vector<std::byte> buffer_;
};

std::expected<std::unique_ptr<LoopbackSource>, std::string> open_pulse_loopback(
    const std::optional<std::string>& server) {
    const pa_sample_spec sample_format{PA_SAMPLE_FLOAT32LE, SAMPLE_RATE, CHANNELS};
    const std::uint32_t packet_bytes = PACKET_FRAMES * BLOCK_ALIGN;
    // Small fragments keep the reads at the packet's pace instead of the
    // server's default of about two seconds.
    const pa_buffer_attr attributes{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                                    static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                                    packet_bytes};
    int error = 0;
    SimpleStream stream(pa_simple_new(server ? server->c_str() : nullptr, "VELTRAMONDE",
                                      PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "audio spectrum",
                                      &sample_format, nullptr, &attributes, &error));
    if (!stream) {
        return std::unexpected(pulse_error("pa_simple_new", error));
    }
    return std::make_unique<PulseLoopback>(std::move(stream));
}

}  // namespace

LoopbackOpener system_loopback(std::optional<std::string> server) {
    return [server = std::move(server)] { return open_pulse_loopback(server); };
}

}  // namespace veltra::audio
