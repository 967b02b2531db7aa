/*
 * Guards the shared audio state: a guard destroyed while an exception unwinds through it marks the
 * lock broken, and later lock() calls refuse.
 */
#include "audio/audio_state.hpp"

#include <utility>

namespace veltra::audio {

SharedAudioState::Guard::Guard(SharedAudioState& owner)
    : owner_(&owner), lock_(owner.mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}

SharedAudioState::Guard::Guard(Guard&& other) noexcept
    : owner_(other.owner_),
      lock_(std::move(other.lock_)),
      exceptions_at_entry_(other.exceptions_at_entry_) {}

SharedAudioState::Guard::~Guard() {
    // A moved-from guard owns no lock and marks nothing; only more uncaught exceptions than at
    // construction mean this guard is being unwound.
    if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) {
        owner_->broken_ = true;
    }
}

std::optional<SharedAudioState::Guard> SharedAudioState::lock() {
    Guard guard(*this);
    // broken_ is read under the guard's lock; on refusal the guard just releases it.
    if (broken_) {
        return std::nullopt;
    }
    return std::optional<Guard>(std::move(guard));
}

bool SharedAudioState::broken() const {
    std::scoped_lock lock(mutex_);
    return broken_;
}

AudioState SharedAudioState::inspect() const {
    std::scoped_lock lock(mutex_);
    return state_;
}

std::shared_ptr<SharedAudioState> AUDIO_STATE() {
    static const auto state = std::make_shared<SharedAudioState>();
    return state;
}

}  // namespace veltra::audio
