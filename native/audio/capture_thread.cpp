#include "audio/capture_thread.hpp"

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "audio/byte_queue.hpp"
#include "audio/spectrum.hpp"

namespace veltra::audio {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds PACKET_WAIT{1};
constexpr milliseconds IDLE_SLEEP{1};

enum class Round { Continue, Stop, Superseded, Broken };

// Whether the capture of `generation` goes on: a stop ends it, and so does a
// newer start, whose thread owns the state from then on.
Round check_running(SharedAudioState& state, std::uint64_t generation) {
    auto guard = state.lock();
    if (!guard) {
        return Round::Broken;
    }
    if (guard->generation() != generation) {
        return Round::Superseded;
    }
    return (*guard)->running ? Round::Continue : Round::Stop;
}

class CaptureLoop {
  public:
    CaptureLoop(SharedAudioState& state, std::uint64_t generation, LoopbackSource& source,
                ChunkHandler handle_chunk)
        : state_(state),
          generation_(generation),
          source_(source),
          block_align_(source.format().block_align),
          chunk_bytes_(static_cast<std::size_t>(block_align_) * CHUNK_FRAMES),
          handle_chunk_(std::move(handle_chunk)) {}

    // Returns when `running` is found false (Stop) or the lock broke (Broken).
    std::expected<Round, std::string> run() {
        for (;;) {
            if (const Round round = check_running(state_, generation_); round != Round::Continue) {
                return round;
            }
            auto frames = source_.next_packet_size();
            if (!frames) {
                continue;  // the query failed: try again at once
            }
            if (auto read = read_packet(*frames); !read) {
                return std::unexpected(std::move(read.error()));
            }
            if (!drain_chunks()) {
                return Round::Broken;
            }
            if (!source_.wait_for_packet(PACKET_WAIT)) {
                if (const Round round = check_running(state_, generation_);
                    round != Round::Continue) {
                    return round;
                }
                std::this_thread::sleep_for(IDLE_SLEEP);
            }
        }
    }

  private:
    std::expected<void, std::string> read_packet(std::uint32_t expected_frames) {
        // Only an announced packet is read: a source whose reads block
        // would otherwise hold the thread until audio comes, deaf to a stop.
        if (expected_frames == 0) {
            return {};
        }
        queue_.reserve_back(static_cast<std::size_t>(expected_frames) * block_align_);
        auto packet = source_.get_buffer();
        if (!packet) {
            return std::unexpected(std::move(packet.error()));
        }
        if (packet->frames == 0) {
            return {};
        }
        const std::size_t bytes = static_cast<std::size_t>(packet->frames) * block_align_;
        // The engine's silent flag means the bytes are not to be trusted.
        if (packet->silent) {
            queue_.append_zeros(bytes);
        } else if (packet->data.size() < bytes) {
            return std::unexpected("packet holds fewer bytes than its frames need");
        } else {
            queue_.append(packet->data.first(bytes));
        }
        return source_.release_buffer(packet->frames);
    }

    bool drain_chunks() {
        while (queue_.size() >= chunk_bytes_) {
            if (!handle_chunk_(queue_.front(chunk_bytes_))) {
                return false;
            }
            queue_.pop_front(chunk_bytes_);
        }
        return true;
    }

    SharedAudioState& state_;
    const std::uint64_t generation_;
    LoopbackSource& source_;
    const std::uint16_t block_align_;
    const std::size_t chunk_bytes_;
    ChunkHandler handle_chunk_;
    ByteQueue queue_;
};

}  // namespace

ChunkHandler publish_spectrum(const StreamFormat& format, std::shared_ptr<SharedAudioState> state,
                              std::uint64_t generation) {
    const float freq_scale =
        static_cast<float>(format.samples_per_sec) * static_cast<float>(format.channels);
    auto analyser = std::make_shared<SpectrumAnalyser>();
    auto bands = std::make_shared<FrequencyBands>(make_frequency_bands());
    return [state = std::move(state), analyser, bands, freq_scale,
            generation](std::span<const std::byte> chunk) {
        const auto levels = analyser->analyse_chunk(chunk, freq_scale, *bands);
        if (!levels) {
            return true;
        }
        auto guard = state->lock();
        if (!guard) {
            return false;
        }
        // Checked in the same hold as the write: a stop's zeros are never
        // overwritten by the chunk that was in flight when it came.
        if (guard->wants(generation)) {
            (*guard)->bands = *levels;
        }
        return true;
    };
}

std::expected<CaptureEnd, std::string> audio_capture_thread(
    const std::shared_ptr<SharedAudioState>& state, std::uint64_t generation,
    const LoopbackOpener& open, const ChunkHandlerFactory& make_handler) {
    auto source = open();
    if (!source) {
        return std::unexpected(std::move(source.error()));
    }
    if ((*source)->format().block_align == 0) {
        return std::unexpected("the stream's frames have no size");
    }
    CaptureLoop loop(*state, generation, **source,
                     make_handler((*source)->format(), state, generation));
    auto ended = loop.run();
    if (!ended) {
        return std::unexpected(std::move(ended.error()));
    }
    if (*ended == Round::Broken) {
        return CaptureEnd::Broken;
    }
    if (auto stopped = (*source)->stop(); !stopped) {
        return std::unexpected(std::move(stopped.error()));
    }
    auto guard = state->lock();
    if (!guard) {
        return CaptureEnd::Broken;
    }
    if (guard->generation() != generation) {
        return CaptureEnd::Superseded;
    }
    (*guard)->thread_alive = false;
    return CaptureEnd::Stopped;
}

void run_audio_thread(std::shared_ptr<SharedAudioState> state, std::uint64_t generation,
                      LoopbackOpener open, ChunkHandlerFactory make_handler) {
    bool failed = false;
    try {
        failed = !audio_capture_thread(state, generation, open, make_handler).has_value();
    } catch (...) {
        failed = true;  // out of memory for the analysis: the same as a device failure
    }
    if (!failed) {
        return;
    }
    if (auto guard = state->lock(); guard && guard->generation() == generation) {
        (*guard)->running = false;
        (*guard)->thread_alive = false;
    }
}

}  // namespace veltra::audio
