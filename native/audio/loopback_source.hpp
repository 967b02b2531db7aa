#pragma once
// The port to the system's loopback capture: what the default output device
// plays, delivered in packets of whole frames. The Windows adapter is WASAPI
// in shared, event-driven loopback mode; the Linux adapter records the
// PulseAudio monitor of the default sink.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace veltra::audio {

struct StreamFormat {
    std::uint32_t samples_per_sec = 0;
    std::uint16_t channels = 0;
    std::uint16_t block_align = 0;  // bytes per frame
};

struct Packet {
    // frames × block_align bytes, valid until released; may be empty when silent
    std::span<const std::byte> data;
    std::uint32_t frames = 0;
    bool silent = false;  // the engine says: treat the packet as silence
};

// A started capture stream. Every call comes from the one audio thread.
class LoopbackSource {
  public:
    virtual ~LoopbackSource() = default;

    virtual StreamFormat format() const = 0;
    // Frames in the next packet; 0 when none is ready yet.
    virtual std::expected<std::uint32_t, std::string> next_packet_size() = 0;
    // The next packet (0 frames when none is ready); a packet of frames must be
    // released before the next one is read.
    virtual std::expected<Packet, std::string> get_buffer() = 0;
    virtual std::expected<void, std::string> release_buffer(std::uint32_t frames) = 0;
    // True when the engine signalled a packet within `limit`.
    virtual bool wait_for_packet(std::chrono::milliseconds limit) = 0;
    virtual std::expected<void, std::string> stop() = 0;
};

// Opens and starts a capture stream on the default output device.
using LoopbackOpener = std::function<std::expected<std::unique_ptr<LoopbackSource>, std::string>()>;

// The adapter of the platform the program was built for. `server` names a
// sound server where the platform has one to choose (PulseAudio: as in
// PULSE_SERVER); nullopt means the default.
LoopbackOpener system_loopback(std::optional<std::string> server = std::nullopt);

}  // namespace veltra::audio
