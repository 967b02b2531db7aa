// Loopback capture on Linux: a PulseAudio record stream on the monitor of the
// default sink, which carries what the default output plays. The stream asks
// for 32-bit float, 48 kHz stereo (the usual shared-mode mix format), and the
// server converts whatever the sink plays into it.
//
// The stream runs on a threaded main loop and is read without blocking: a
// packet is what the server has delivered so far, possibly nothing. A null
// sink holds a new stream's audio back for a second or two; a blocking read
// would keep the audio thread from seeing a stop all that time.

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "audio/loopback_source.hpp"

namespace veltra::audio {
namespace {

constexpr std::uint32_t SAMPLE_RATE = 48000;
constexpr std::uint8_t CHANNELS = 2;
constexpr std::uint16_t BLOCK_ALIGN = CHANNELS * sizeof(float);
// The server hands the stream its audio in fragments of about 10 ms.
constexpr std::uint32_t FRAGMENT_FRAMES = SAMPLE_RATE / 100;

std::string pulse_error(const char* step, int code) {
    return std::string(step) + ": " + pa_strerror(code);
}

struct MainloopDeleter {
    void operator()(pa_threaded_mainloop* loop) const {
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }
};
struct ContextDeleter {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct StreamDeleter {
    void operator()(pa_stream* stream) const {
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
};

// Holds the main loop's lock for a scope.
class LoopLock {
  public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) {
        pa_threaded_mainloop_lock(loop_);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

  private:
    pa_threaded_mainloop* loop_;
};

// The main loop's callbacks wake whoever waits for a state change (under the
// loop's lock) and the audio thread waiting for data (under `mutex`).
struct Signals {
    pa_threaded_mainloop* loop = nullptr;
    std::mutex mutex;
    std::condition_variable data_arrived;
    bool data_ready = false;

    void state_changed() { pa_threaded_mainloop_signal(loop, 0); }
    void readable() {
        {
            std::scoped_lock lock(mutex);
            data_ready = true;
        }
        data_arrived.notify_one();
    }
};

class PulseLoopback final : public LoopbackSource {
  public:
    PulseLoopback() : signals_(std::make_unique<Signals>()) {}

    ~PulseLoopback() override {
        if (loop_) {
            {
                LoopLock lock(loop_.get());
                stream_.reset();
                context_.reset();
            }
            loop_.reset();  // stops the loop's thread first
        }
    }

    std::expected<void, std::string> open(const std::optional<std::string>& server) {
        loop_.reset(pa_threaded_mainloop_new());
        if (!loop_) {
            return std::unexpected(std::string("pa_threaded_mainloop_new failed"));
        }
        signals_->loop = loop_.get();
        if (pa_threaded_mainloop_start(loop_.get()) < 0) {
            return std::unexpected(std::string("pa_threaded_mainloop_start failed"));
        }
        LoopLock lock(loop_.get());
        if (auto connected = connect_context(server); !connected) {
            return connected;
        }
        return connect_stream();
    }

    StreamFormat format() const override { return {SAMPLE_RATE, CHANNELS, BLOCK_ALIGN}; }

    std::expected<std::uint32_t, std::string> next_packet_size() override {
        LoopLock lock(loop_.get());
        if (!stream_) {
            return 0U;
        }
        const std::size_t readable = pa_stream_readable_size(stream_.get());
        if (readable == static_cast<std::size_t>(-1)) {
            return std::unexpected(pulse_error("pa_stream_readable_size", last_error()));
        }
        return static_cast<std::uint32_t>((carry_.size() + readable) / BLOCK_ALIGN);
    }

    // Peeks at the next fragment, copies it and drops it from the stream at
    // once; a hole in the stream counts as silence. A part of a frame at the
    // end waits for the next fragment.
    std::expected<Packet, std::string> get_buffer() override {
        LoopLock lock(loop_.get());
        if (!stream_ || pa_stream_get_state(stream_.get()) != PA_STREAM_READY) {
            return std::unexpected(std::string("the record stream has failed"));
        }
        packet_.assign(carry_.begin(), carry_.end());
        carry_.clear();
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream_.get(), &data, &bytes) < 0) {
            return std::unexpected(pulse_error("pa_stream_peek", last_error()));
        }
        if (bytes > 0) {
            const std::size_t kept = packet_.size();
            packet_.resize(kept + bytes);
            if (data != nullptr) {
                std::memcpy(packet_.data() + kept, data, bytes);
            } else {
                std::memset(packet_.data() + kept, 0, bytes);
            }
            pa_stream_drop(stream_.get());
        }
        const std::size_t whole = packet_.size() / BLOCK_ALIGN * BLOCK_ALIGN;
        carry_.assign(packet_.begin() + static_cast<std::ptrdiff_t>(whole), packet_.end());
        packet_.resize(whole);
        return Packet{packet_, static_cast<std::uint32_t>(whole / BLOCK_ALIGN), false};
    }

    // The fragment was dropped when it was read.
    std::expected<void, std::string> release_buffer(std::uint32_t) override { return {}; }

    bool wait_for_packet(std::chrono::milliseconds limit) override {
        std::unique_lock lock(signals_->mutex);
        signals_->data_arrived.wait_for(lock, limit, [this] { return signals_->data_ready; });
        const bool arrived = signals_->data_ready;
        signals_->data_ready = false;
        return arrived;
    }

    std::expected<void, std::string> stop() override {
        LoopLock lock(loop_.get());
        stream_.reset();  // disconnects the record stream
        return {};
    }

  private:
    int last_error() const { return pa_context_errno(context_.get()); }

    // Under the loop's lock; waits (releasing it) until the context is ready.
    std::expected<void, std::string> connect_context(const std::optional<std::string>& server) {
        context_.reset(pa_context_new(pa_threaded_mainloop_get_api(loop_.get()), "VELTRAMONDE"));
        if (!context_) {
            return std::unexpected(std::string("pa_context_new failed"));
        }
        pa_context_set_state_callback(
            context_.get(),
            [](pa_context*, void* signals) { static_cast<Signals*>(signals)->state_changed(); },
            signals_.get());
        if (pa_context_connect(context_.get(), server ? server->c_str() : nullptr,
                               PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return std::unexpected(pulse_error("pa_context_connect", last_error()));
        }
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context_.get());
            if (state == PA_CONTEXT_READY) {
                return {};
            }
            if (!PA_CONTEXT_IS_GOOD(state)) {
                return std::unexpected(pulse_error("pa_context_connect", last_error()));
            }
            pa_threaded_mainloop_wait(loop_.get());
        }
    }

    std::expected<void, std::string> connect_stream() {
        const pa_sample_spec sample_format{PA_SAMPLE_FLOAT32LE, SAMPLE_RATE, CHANNELS};
        stream_.reset(pa_stream_new(context_.get(), "audio spectrum", &sample_format, nullptr));
        if (!stream_) {
            return std::unexpected(pulse_error("pa_stream_new", last_error()));
        }
        pa_stream_set_state_callback(
            stream_.get(),
            [](pa_stream*, void* signals) { static_cast<Signals*>(signals)->state_changed(); },
            signals_.get());
        pa_stream_set_read_callback(
            stream_.get(),
            [](pa_stream*, std::size_t, void* signals) {
                static_cast<Signals*>(signals)->readable();
            },
            signals_.get());
        // Small fragments keep the packets at a 10 ms pace instead of the
        // server's default of about two seconds.
        const pa_buffer_attr attributes{
            static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
            static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
            FRAGMENT_FRAMES * BLOCK_ALIGN};
        if (pa_stream_connect_record(stream_.get(), "@DEFAULT_MONITOR@", &attributes,
                                     PA_STREAM_ADJUST_LATENCY) < 0) {
            return std::unexpected(pulse_error("pa_stream_connect_record", last_error()));
        }
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream_.get());
            if (state == PA_STREAM_READY) {
                return {};
            }
            if (!PA_STREAM_IS_GOOD(state)) {
                return std::unexpected(pulse_error("pa_stream_connect_record", last_error()));
            }
            pa_threaded_mainloop_wait(loop_.get());
        }
    }

    std::unique_ptr<Signals> signals_;
    std::unique_ptr<pa_threaded_mainloop, MainloopDeleter> loop_;
    std::unique_ptr<pa_context, ContextDeleter> context_;  // under the loop's lock
    std::unique_ptr<pa_stream, StreamDeleter> stream_;     // under the loop's lock
    std::vector<std::byte> packet_;                        // the last packet handed out
    std::vector<std::byte> carry_;                         // a part of a frame, read ahead
};

std::expected<std::unique_ptr<LoopbackSource>, std::string> open_pulse_loopback(
    const std::optional<std::string>& server) {
    auto source = std::make_unique<PulseLoopback>();
    if (auto opened = source->open(server); !opened) {
        return std::unexpected(std::move(opened.error()));
    }
    return source;
}

}  // namespace

LoopbackOpener system_loopback(std::optional<std::string> server) {
    return [server = std::move(server)] { return open_pulse_loopback(server); };
}

}  // namespace veltra::audio
