/*
 * Keeps, for each device key, the tickets of opens still under way and the callbacks waiting on
 * them. Tickets come from one counter shared by all keys, so a larger ticket was asked for later;
 * a waiter runs once every ticket up to its own latest has ended. Callbacks run outside the mutex,
 * so they may call back into this object.
 */
#include "hid/opens_under_way.hpp"

#include <utility>

namespace veltra::hid {

OpensUnderWay::Ticket OpensUnderWay::begin(const std::string& key) {
    std::scoped_lock lock(mutex_);
    const Ticket ticket = ++last_ticket_;
    keys_[key].under_way.insert(ticket);
    return ticket;
}

bool OpensUnderWay::waits_for(const Key& key, Ticket latest) {
    // The set is ordered, so begin() is the oldest open under way. Example: under_way {3, 7} and
    // latest 5 waits, because 3 <= 5; once 3 ends only {7} is left, 7 > 5, and the waiter runs.
    return !key.under_way.empty() && *key.under_way.begin() <= latest;
}

void OpensUnderWay::end(const std::string& key, Ticket ticket) {
    std::vector<std::function<void()>> ready;
    {
        std::scoped_lock lock(mutex_);
        const auto found = keys_.find(key);
        if (found == keys_.end()) {
            return;
        }
        Key& opens = found->second;
        opens.under_way.erase(ticket);
        std::erase_if(opens.waiters, [&](Waiter& waiter) {
            if (waits_for(opens, waiter.latest)) {
                return false;
            }
            ready.push_back(std::move(waiter.then));
            return true;
        });
        if (opens.under_way.empty() && opens.waiters.empty()) {
            keys_.erase(found);
        }
    }
    // Run after the lock is released, so a callback that calls begin or after does not deadlock on
    // mutex_.
    for (auto& then : ready) {
        then();
    }
}

std::optional<OpensUnderWay::Ticket> OpensUnderWay::latest(const std::string& key) const {
    std::scoped_lock lock(mutex_);
    const auto found = keys_.find(key);
    if (found == keys_.end() || found->second.under_way.empty()) {
        return std::nullopt;
    }
    return *found->second.under_way.rbegin();
}

void OpensUnderWay::after(const std::string& key, Ticket latest, std::function<void()> then) {
    {
        std::scoped_lock lock(mutex_);
        const auto found = keys_.find(key);
        if (found != keys_.end() && waits_for(found->second, latest)) {
            found->second.waiters.push_back({latest, std::move(then)});
            return;
        }
    }
    then();
}

std::size_t OpensUnderWay::keys() const {
    std::scoped_lock lock(mutex_);
    return keys_.size();
}

}  // namespace veltra::hid
