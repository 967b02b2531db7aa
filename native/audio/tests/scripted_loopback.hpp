#pragma once
// A loopback source that plays a script: packets, and failures at the step
// where the device would fail. After the script the stream is idle (no
// packets, the event never signalled) until the thread stops it. With
// `blocking_reads` a read with no packet ready waits for one, as a blocking
// sound API would (a null sink holds a new stream's audio back for seconds).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "audio/loopback_source.hpp"

namespace veltra::audio::test_support {

struct PacketStep {
    std::vector<std::byte> bytes;  // whole frames
    bool silent = false;
};
struct SizeQueryFails {};  // the next-packet-size query fails once
struct ReadFails {};       // reading the next packet fails
struct ReleaseFails {};    // the packet is read, its release fails
// The thread blocks in its next size query until `release_stuck_thread()`.
struct Stuck {};

using Step = std::variant<PacketStep, SizeQueryFails, ReadFails, ReleaseFails, Stuck>;

inline std::vector<std::byte> float_bytes(std::span<const float> samples) {
    std::vector<std::byte> bytes(samples.size() * sizeof(float));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// Shared by the test and the source that the audio thread owns.
// Set `format` and `open_error` before the thread starts.
class Script {
  public:
    StreamFormat format{48000, 2, 8};
    std::string open_error;  // non-empty: opening the stream fails with it
    std::atomic<bool> stop_fails = false;
    std::atomic<bool> keep_failing_size_query = false;
    std::atomic<bool> blocking_reads = false;

    void add(Step step) {
        std::scoped_lock lock(mutex_);
        steps_.push_back(std::move(step));
        changed_.notify_all();
    }
    void add_packet(std::vector<std::byte> bytes, bool silent = false) {
        add(PacketStep{std::move(bytes), silent});
    }

    // Bounded waits, so that a broken run fails instead of hanging.
    bool wait_until_played() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return steps_.empty(); });
    }
    bool wait_until_stuck() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return stuck_; });
    }
    // Also ends every blocked read, with an empty packet.
    void release_stuck_thread() {
        std::scoped_lock lock(mutex_);
        unstuck_ = true;
        changed_.notify_all();
    }

    // Streams opened and not yet destroyed.
    int live_sources() const {
        std::scoped_lock lock(mutex_);
        return live_;
    }

    int opens() const {
        std::scoped_lock lock(mutex_);
        return opens_;
    }
    int stops() const {
        std::scoped_lock lock(mutex_);
        return stops_;
    }
    int size_queries() const {
        std::scoped_lock lock(mutex_);
        return size_queries_;
    }
    std::vector<std::uint32_t> released_frames() const {
        std::scoped_lock lock(mutex_);
        return released_frames_;
    }

  private:
    friend class ScriptedLoopback;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Step> steps_;
    bool pending_release_failure_ = false;
    bool stuck_ = false;
    bool unstuck_ = false;
    int opens_ = 0;
    int live_ = 0;
    int stops_ = 0;
    int size_queries_ = 0;
    std::vector<std::uint32_t> released_frames_;

    friend LoopbackOpener opener_of(std::shared_ptr<Script> script);
};

class ScriptedLoopback final : public LoopbackSource {
  public:
    explicit ScriptedLoopback(std::shared_ptr<Script> script) : script_(std::move(script)) {
        std::scoped_lock lock(script_->mutex_);
        ++script_->live_;
    }
    ~ScriptedLoopback() override {
        std::scoped_lock lock(script_->mutex_);
        --script_->live_;
    }
    ScriptedLoopback(const ScriptedLoopback&) = delete;
    ScriptedLoopback& operator=(const ScriptedLoopback&) = delete;

    StreamFormat format() const override { return script_->format; }

    std::expected<std::uint32_t, std::string> next_packet_size() override {
        std::unique_lock lock(script_->mutex_);
        ++script_->size_queries_;
        if (script_->keep_failing_size_query) {
            return std::unexpected("size query failed");
        }
        if (script_->steps_.empty()) {
            return 0U;
        }
        Step& step = script_->steps_.front();
        if (std::holds_alternative<SizeQueryFails>(step)) {
            pop(lock);
            return std::unexpected("size query failed");
        }
        if (std::holds_alternative<Stuck>(step)) {
            script_->stuck_ = true;
            script_->changed_.notify_all();
            script_->changed_.wait(lock, [&] { return script_->unstuck_; });
            pop(lock);
            return 0U;
        }
        if (const auto* packet = std::get_if<PacketStep>(&step)) {
            return frames_of(*packet);
        }
        return 1U;  // a read that fails, or a packet whose release fails
    }

    std::expected<Packet, std::string> get_buffer() override {
        std::unique_lock lock(script_->mutex_);
        if (script_->blocking_reads) {
            script_->changed_.wait(lock,
                                   [&] { return !script_->steps_.empty() || script_->unstuck_; });
        }
        if (script_->steps_.empty()) {
            return Packet{};
        }
        Step step = std::move(script_->steps_.front());
        if (std::holds_alternative<ReadFails>(step)) {
            pop(lock);
            return std::unexpected("device lost");
        }
        if (std::holds_alternative<ReleaseFails>(step)) {
            pop(lock);
            script_->pending_release_failure_ = true;
            held_ = PacketStep{std::vector<std::byte>(script_->format.block_align), false};
            return Packet{held_.bytes, 1, false};
        }
        auto* packet = std::get_if<PacketStep>(&step);
        if (packet == nullptr) {
            return Packet{};
        }
        held_ = std::move(*packet);
        pop(lock);
        return Packet{held_.bytes, frames_of(held_), held_.silent};
    }

    std::expected<void, std::string> release_buffer(std::uint32_t frames) override {
        std::scoped_lock lock(script_->mutex_);
        script_->released_frames_.push_back(frames);
        if (script_->pending_release_failure_) {
            script_->pending_release_failure_ = false;
            return std::unexpected("release failed");
        }
        return {};
    }

    bool wait_for_packet(std::chrono::milliseconds) override {
        std::scoped_lock lock(script_->mutex_);
        return !script_->steps_.empty();
    }

    std::expected<void, std::string> stop() override {
        std::scoped_lock lock(script_->mutex_);
        ++script_->stops_;
        if (script_->stop_fails) {
            return std::unexpected("stop failed");
        }
        return {};
    }

  private:
    std::uint32_t frames_of(const PacketStep& packet) const {
        return static_cast<std::uint32_t>(packet.bytes.size() / script_->format.block_align);
    }
    void pop(std::unique_lock<std::mutex>&) {
        script_->steps_.pop_front();
        script_->changed_.notify_all();
    }

    std::shared_ptr<Script> script_;
    PacketStep held_;
};

inline LoopbackOpener opener_of(std::shared_ptr<Script> script) {
    return [script]() -> std::expected<std::unique_ptr<LoopbackSource>, std::string> {
        {
            std::scoped_lock lock(script->mutex_);
            ++script->opens_;
        }
        if (!script->open_error.empty()) {
            return std::unexpected(script->open_error);
        }
        return std::make_unique<ScriptedLoopback>(script);
    };
}

}  // namespace veltra::audio::test_support
