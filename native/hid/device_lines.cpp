#include "hid/device_lines.hpp"

#include <atomic>
#include <optional>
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

DeviceLines::DeviceLines(Post post, std::size_t max_waiting) : state_(std::make_shared<State>()) {
    state_->post = std::move(post);
    state_->max_waiting = max_waiting;
}

DeviceLines::Admission DeviceLines::add(const std::string& line, Call& call, Bound bound) {
    Entry entry{std::move(call), {}};
    const Admission admission = admit(line, entry, bound);
    if (admission == Admission::Full) {
        call = std::move(entry.call);  // back to the caller, to answer it
    }
    return admission;
}

DeviceLines::Admission DeviceLines::add_held(const std::string& line, HeldCall& call, Bound bound) {
    Entry entry{{}, std::move(call)};
    const Admission admission = admit(line, entry, bound);
    if (admission == Admission::Full) {
        call = std::move(entry.held);
    }
    return admission;
}

DeviceLines::Admission DeviceLines::admit(const std::string& line, Entry& entry, Bound bound) {
    {
        std::scoped_lock lock(state_->mutex);
        const auto found = state_->lines.find(line);
        if (found != state_->lines.end()) {
            auto& waiting = found->second.waiting;
            if (bound == Bound::Bounded && waiting.size() >= state_->max_waiting) {
                return Admission::Full;
            }
            waiting.push_back(std::move(entry));
            return Admission::Queued;
        }
        state_->lines.emplace(line, Line{});
    }
    // Outside the lock: a post during shutdown runs the line in place.
    start_line(state_, line, std::move(entry));
    return Admission::Queued;
}

void DeviceLines::start_line(const std::shared_ptr<State>& state, const std::string& line,
                             Entry first) {
    state->post([state, line, first = std::move(first)]() mutable {
        run_line(state, line, std::move(first));
    });
}

// The thread that started a line runs it until it is empty, or until a held
// call takes it over: one hand-over to the pool per busy spell, not one per call.
void DeviceLines::run_line(const std::shared_ptr<State>& state, const std::string& line,
                           Entry first) {
    Entry current = std::move(first);
    while (true) {
        if (current.held) {
            // Called twice by mistake, `done` must not run the line twice.
            auto once = std::make_shared<std::atomic<bool>>(false);
            Done done = [state, line, once] {
                if (!once->exchange(true)) {
                    go_on_after_held(state, line);
                }
            };
            try {
                current.held(done);
            } catch (...) {
                done();  // a held call that failed has ended all the same
            }
            return;
        }
        run_guarded(current.call);
        auto next = next_call(state, line);
        if (!next) {
            return;
        }
        current = std::move(*next);
    }
}

void DeviceLines::go_on_after_held(const std::shared_ptr<State>& state, const std::string& line) {
    if (auto next = next_call(state, line)) {
        start_line(state, line, std::move(*next));
    }
}

// Takes the next call of `line` off its queue, or, when none waits, ends the line.
std::optional<DeviceLines::Entry> DeviceLines::next_call(const std::shared_ptr<State>& state,
                                                         const std::string& line) {
    std::scoped_lock lock(state->mutex);
    const auto found = state->lines.find(line);
    auto& waiting = found->second.waiting;
    if (waiting.empty()) {
        state->lines.erase(found);
        return std::nullopt;
    }
    Entry next = std::move(waiting.front());
    waiting.pop_front();
    return next;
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
