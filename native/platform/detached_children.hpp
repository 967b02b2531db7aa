#pragma once
// The children that a runner started without waiting for them, from their
// start until their end has been told: whom to tell, whether `terminate`
// signalled them, and which thread is telling. Both adapters keep one.
// `Native` is what the adapter holds a child by (a pidfd, a process handle):
// it names that one process, never another that takes over the id after the
// child ended, and it stays open until the child's on_exit has returned.
//
// The adapter gives two functions. `kill(native)` ends the child and answers
// whether the child took the signal (false: it had ended too far for that),
// or an error text; a child that has ended may still take it (a zombie).
// `look(native, signalled)` answers nothing while the child runs, and else an
// `Ended`: how the child ended, from the status the system kept for it, with
// `terminated` only when it took the signal and that status is the one
// `kill` gives.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "platform/process_runner.hpp"

namespace veltra::platform {

struct Ended {
    // Nothing when someone else collected the child: its status went to them.
    std::optional<DetachedExit> exit;
};

template <class Native>
class DetachedChildren {
  public:
    void add(ProcessId pid, Native native, ExitHandler on_exit) {
        std::lock_guard lock(mutex_);
        children_.emplace(
            pid, Child{std::move(native), std::move(on_exit), ++serial_, false, std::nullopt});
    }

    // Lets go of a child whose end nobody will look for.
    std::optional<Native> forget(ProcessId pid) {
        std::lock_guard lock(mutex_);
        const auto found = children_.find(pid);
        if (found == children_.end() || found->second.teller) {
            return std::nullopt;
        }
        Native native = std::move(found->second.native);
        children_.erase(found);
        changed_.notify_all();
        return native;
    }

    // When `look` finds the child ended, tells its on_exit on this thread,
    // outside the lock (so the handler may call the runner), and then lets go
    // of the child. False while it runs, and for a child that is no child here
    // or whose end another call tells already.
    template <class Look>
    bool report(ProcessId pid, Look look) {
        return tell(pid, std::nullopt, look);
    }

    // Ends the child through `kill` (under the lock, so it cannot be collected
    // and its id reused meanwhile) and waits up to `limit` until its end has
    // been told. A child that ended on its own is no failure; one whose end
    // another thread is telling already is refused once that is done. A thread that is
    // telling an end itself may be the one that would collect this child: it
    // collects the child here, and waits for no other thread's on_exit, so
    // handlers that end each other's children never wait for each other.
    template <class Kill, class Look>
    std::expected<void, std::string> end(ProcessId pid, Kill kill, Look look,
                                         std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::unique_lock lock(mutex_);
        const auto found = children_.find(pid);
        if (found == children_.end()) {
            return std::unexpected(fmt::format("{} is no running child of this process", pid));
        }
        Child& child = found->second;
        const std::uint64_t serial = child.serial;
        if (child.teller && !tells_on_this_thread()) {
            // Another thread tells its end: once told, the id is no child of ours.
            changed_.wait_until(lock, deadline, [&] { return find(pid, serial) == nullptr; });
            return std::unexpected(fmt::format("{} is no running child of this process", pid));
        }
        if (!child.teller) {
            const std::expected<bool, std::string> sent = kill(child.native);
            if (!sent) {
                return std::unexpected(sent.error());
            }
            child.signalled = child.signalled || *sent;
        }
        const bool telling_here = tells_on_this_thread();
        if (telling_here) {
            lock.unlock();
            collect_here(pid, serial, look, deadline);
            lock.lock();
        }
        const auto done = [&] {
            const Child* same = find(pid, serial);
            return same == nullptr || (telling_here && same->teller);
        };
        if (!changed_.wait_until(lock, deadline, done)) {
            return std::unexpected(
                fmt::format("child {} did not end within {} ms", pid, limit.count()));
        }
        return {};
    }

    // Calls `visit(pid, native)` for every child whose end is not being told,
    // under the lock.
    template <class Visit>
    void each(Visit visit) const {
        std::lock_guard lock(mutex_);
        for (const auto& [pid, child] : children_) {
            if (!child.teller) {
                visit(pid, child.native);
            }
        }
    }

  private:
    struct Child {
        Native native;
        ExitHandler on_exit;
        std::uint64_t serial = 0;  // tells this child from a later one with its id
        bool signalled = false;
        std::optional<std::thread::id> teller;
    };

    // Under the lock.
    const Child* find(ProcessId pid, std::uint64_t serial) const {
        const auto found = children_.find(pid);
        return found != children_.end() && found->second.serial == serial ? &found->second
                                                                          : nullptr;
    }

    // Under the lock.
    bool tells_on_this_thread() const {
        const auto here = std::this_thread::get_id();
        return std::ranges::any_of(children_,
                                   [&](const auto& entry) { return entry.second.teller == here; });
    }

    // `report`, of the child with `serial` when one is given.
    template <class Look>
    bool tell(ProcessId pid, std::optional<std::uint64_t> serial, Look look) {
        std::unique_lock lock(mutex_);
        const auto found = children_.find(pid);
        if (found == children_.end() || found->second.teller ||
            (serial && found->second.serial != *serial)) {
            return false;
        }
        Child& child = found->second;
        const std::optional<Ended> ended = look(child.native, child.signalled);
        if (!ended) {
            return false;
        }
        // Only the teller erases an entry being told, so `found` stays valid.
        child.teller = std::this_thread::get_id();
        const ExitHandler on_exit = std::move(child.on_exit);
        lock.unlock();
        if (on_exit && ended->exit) {
            on_exit(*ended->exit);
        }
        lock.lock();
        children_.erase(found);
        changed_.notify_all();
        return true;
    }

    // Until the child is collected, by this thread or another, or the deadline.
    template <class Look>
    void collect_here(ProcessId pid, std::uint64_t serial, Look look,
                      std::chrono::steady_clock::time_point deadline) {
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(mutex_);
                const Child* same = find(pid, serial);
                if (same == nullptr || same->teller) {
                    return;
                }
            }
            if (tell(pid, serial, look)) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<ProcessId, Child> children_;
    std::uint64_t serial_ = 0;
};

}  // namespace veltra::platform
