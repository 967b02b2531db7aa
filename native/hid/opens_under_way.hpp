#pragma once
// The opens of each device key that have been asked for and not yet answered,
// so that a disconnect asked meanwhile can take effect after them: else the
// open would store a handle after the disconnect, one that no caller knows of.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace veltra::hid {

class OpensUnderWay {
  public:
    using Ticket = std::uint64_t;

    // An open of `key` has been asked for.
    Ticket begin(const std::string& key);
    // That open has answered; runs, on this thread, what waited for it last.
    void end(const std::string& key, Ticket ticket);

    // The latest open of `key` under way, if there is one.
    std::optional<Ticket> latest(const std::string& key) const;
    // Runs `then` once no open of `key` asked up to `latest` is under way: at
    // once, on this thread, when there is none. Opens asked later are not
    // waited for.
    void after(const std::string& key, Ticket latest, std::function<void()> then);

    // The keys with an open under way or a waiter: a key is forgotten once
    // both are over, so the table does not grow with every device ever opened.
    std::size_t keys() const;

  private:
    struct Waiter {
        Ticket latest;
        std::function<void()> then;
    };
    struct Key {
        std::set<Ticket> under_way;
        std::vector<Waiter> waiters;
    };
    static bool waits_for(const Key& key, Ticket latest);

    mutable std::mutex mutex_;
    Ticket last_ticket_ = 0;
    std::map<std::string, Key, std::less<>> keys_;
};

}  // namespace veltra::hid
