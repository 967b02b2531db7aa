#pragma once
// The children that a runner started without waiting for them, from their
// start until the runner has collected them: whom to tell of the end, and
// whether `terminate` ended them. Both adapters keep one. `Native` is what the
// adapter holds a child by (a pidfd, a process handle): it names that one
// process, never another that takes over the id after the child ended, and
// the adapter lets go of it only through `take`.

#include <chrono>
#include <condition_variable>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/process_runner.hpp"

namespace veltra::platform {

template <class Native>
class DetachedChildren {
  public:
    struct Child {
        Native native;
        ExitHandler on_exit;
        bool terminated = false;
    };

    void add(ProcessId pid, Native native, ExitHandler on_exit) {
        std::lock_guard lock(mutex_);
        children_.emplace(pid, Child{std::move(native), std::move(on_exit)});
    }

    // Removes the child once it has ended, for the one report of its end;
    // nothing when it was taken already.
    std::optional<Child> take(ProcessId pid) {
        std::lock_guard lock(mutex_);
        const auto found = children_.find(pid);
        if (found == children_.end()) {
            return std::nullopt;
        }
        Child child = std::move(found->second);
        children_.erase(found);
        taken_.notify_all();
        return child;
    }

    // Ends the child through `kill(native)` (answering an error text or
    // nothing) and waits up to `limit` until it is taken. `kill` runs under
    // the lock, so the child cannot be taken, and its id reused, meanwhile.
    template <class Kill>
    std::expected<void, std::string> end(ProcessId pid, Kill kill,
                                         std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        const auto found = children_.find(pid);
        if (found == children_.end()) {
            return std::unexpected(fmt::format("{} is no running child of this process", pid));
        }
        if (auto killed = kill(found->second.native); !killed) {
            return killed;
        }
        found->second.terminated = true;
        if (!taken_.wait_for(lock, limit, [&] { return !children_.contains(pid); })) {
            return std::unexpected(
                fmt::format("child {} did not end within {} ms", pid, limit.count()));
        }
        return {};
    }

    // Calls `visit(pid, native)` for every child, under the lock.
    template <class Visit>
    void each(Visit visit) const {
        std::lock_guard lock(mutex_);
        for (const auto& [pid, child] : children_) {
            visit(pid, child.native);
        }
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable taken_;
    std::map<ProcessId, Child> children_;
};

}  // namespace veltra::platform
