/*
 * The first join of a key starts the work and later joins only queue their responder; answer sends
 * one result to every queued caller and clears the key.
 */
#include "hid/shared_answers.hpp"

#include <utility>

namespace veltra::hid {

bool SharedAnswers::join(const std::string& key, commands::Responder responder) {
    std::scoped_lock lock(mutex_);
    auto& callers = waiting_[key];
    callers.push_back(std::move(responder));
    return callers.size() == 1;
}

void SharedAnswers::answer(const std::string& key, const commands::CommandAnswer& answer) {
    std::vector<commands::Responder> callers;
    {
        std::scoped_lock lock(mutex_);
        const auto found = waiting_.find(key);
        if (found == waiting_.end()) {
            return;
        }
        // Sends happen after the lock is released, so a responder may join again.
        callers = std::move(found->second);
        waiting_.erase(found);
    }
    for (const auto& caller : callers) {
        caller.send(answer);
    }
}

}  // namespace veltra::hid
