#include "hid/device_lines.hpp"

#include <utility>

namespace veltra::hid {
namespace {

void run_guarded(DeviceLines::Call& call) {
    // A call answers its own failures; one that throws anyway must not end
    // its line, which would leave the calls behind it unanswered.
    try {
        call();
    } catch (...) {
    }
    call = nullptr;  // its captures go before the next call starts
}

}  // namespace

DeviceLines::DeviceLines(Post post, std::size_t max_waiting)
    : post_(std::move(post)), state_(std::make_shared<State>()) {
    state_->max_waiting = max_waiting;
}

DeviceLines::Admission DeviceLines::add(const std::string& line, Call& call, Bound bound) {
    {
        std::scoped_lock lock(state_->mutex);
        const auto found = state_->lines.find(line);
        if (found != state_->lines.end()) {
            auto& waiting = found->second.waiting;
            if (bound == Bound::Bounded && waiting.size() >= state_->max_waiting) {
                return Admission::Full;
            }
            waiting.push_back(std::move(call));
            return Admission::Queued;
        }
        state_->lines.emplace(line, Line{});
    }
    // Outside the lock: a post during shutdown runs the line in place.
    post_([state = state_, line, first = std::move(call)]() mutable {
        run_line(state, line, std::move(first));
    });
    return Admission::Queued;
}

// The thread that started a line runs it until it is empty: one hand-over to
// the pool per busy spell, not one per call.
void DeviceLines::run_line(const std::shared_ptr<State>& state, const std::string& line,
                           Call first) {
    Call current = std::move(first);
    while (true) {
        run_guarded(current);
        std::scoped_lock lock(state->mutex);
        const auto found = state->lines.find(line);
        auto& waiting = found->second.waiting;
        if (waiting.empty()) {
            state->lines.erase(found);
            return;
        }
        current = std::move(waiting.front());
        waiting.pop_front();
    }
}

std::size_t DeviceLines::waiting(const std::string& line) const {
    std::scoped_lock lock(state_->mutex);
    const auto found = state_->lines.find(line);
    return found == state_->lines.end() ? 0 : found->second.waiting.size();
}

std::size_t DeviceLines::busy_lines() const {
    std::scoped_lock lock(state_->mutex);
    return state_->lines.size();
}

}  // namespace veltra::hid
