#pragma once
// Collects the children that the Linux runner starts without waiting for
// them, so that none stays a zombie. One thread polls a pidfd per child,
// collects each child by its own pidfd and runs its on_exit: a waitpid(-1), or
// SIGCHLD ignored, would take the exit status of the children that `run`,
// QProcess and other code wait for themselves. The thread starts with the
// first child and is joined when the reaper is destroyed; children still
// running then are left to the system.

#include <sys/types.h>

#include <atomic>
#include <expected>
#include <mutex>
#include <string>
#include <thread>

#include "platform/detached_children.hpp"
#include "platform/linux/file_descriptor.hpp"
#include "platform/process_runner.hpp"

namespace veltra::platform {

class ChildReaper {
  public:
    ChildReaper() = default;
    ~ChildReaper();
    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;

    // Collects `pid`, a child of this process that nobody else waits for,
    // when it ends, and then tells `on_exit`.
    std::expected<void, std::string> watch(pid_t pid, ExitHandler on_exit);

    // Sends SIGKILL to a watched child through its pidfd and waits until its
    // on_exit has returned (`ProcessRunner::terminate`).
    std::expected<void, std::string> terminate(ProcessId pid);

  private:
    std::expected<void, std::string> start_thread();
    void wake();
    void poll_children();
    void collect(ProcessId pid);

    DetachedChildren<FileDescriptor> children_;
    std::mutex start_mutex_;
    FileDescriptor wake_;  // an eventfd: a child was added, or the reaper ends
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

}  // namespace veltra::platform
