#pragma once
// AUDIO_STATE: the latest band levels and the two flags that the audio commands
// and the audio thread share, behind one lock that breaks when a holder fails.

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace veltra::audio {

inline constexpr std::size_t BAND_COUNT = 8;
using Bands = std::array<float, BAND_COUNT>;

// The answer of every audio command that meets a broken lock.
inline constexpr std::string_view poisoned_lock_text = "poisoned lock: another task failed inside";

struct AudioState {
    Bands bands{};              // band 0 (lowest) first; zeros until the first publish
    bool running = false;       // capture wanted; the thread ends when it finds it false
    bool thread_alive = false;  // an audio thread exists

    bool operator==(const AudioState&) const = default;
};

// The state behind its lock. A guard that is left by an exception marks the
// lock broken; from then on `lock()` refuses, as every later holder would see
// a state that a failed holder may have left half-written.
class SharedAudioState {
  public:
    class Guard {
      public:
        Guard(Guard&& other) noexcept;
        Guard& operator=(Guard&&) = delete;
        ~Guard();

        AudioState* operator->() const { return &owner_->state_; }
        AudioState& operator*() const { return owner_->state_; }

        // The generation of the capture the state belongs to: every start
        // begins a new one, so that a thread of an earlier start that wakes
        // late knows it is no longer wanted. A reset of the state keeps it.
        std::uint64_t generation() const { return owner_->generation_; }
        std::uint64_t begin_generation() const { return ++owner_->generation_; }
        // True while the thread of `generation` is the one that is wanted.
        bool wants(std::uint64_t generation) const {
            return owner_->state_.running && owner_->generation_ == generation;
        }

      private:
        friend class SharedAudioState;
        explicit Guard(SharedAudioState& owner);

        SharedAudioState* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_entry_;
    };

    // nullopt when the lock is broken.
    std::optional<Guard> lock();

    bool broken() const;
    // A copy of the state whether or not the lock is broken (diagnostics, tests).
    AudioState inspect() const;

  private:
    mutable std::mutex mutex_;
    bool broken_ = false;  // written and read under mutex_
    AudioState state_;
    std::uint64_t generation_ = 0;  // under mutex_
};

// The process-wide state, created by the first call (the first audio command).
std::shared_ptr<SharedAudioState> AUDIO_STATE();

}  // namespace veltra::audio
