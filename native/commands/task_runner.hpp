#pragma once
// The asynchronous run time of the commands: worker threads for the tasks of
// the asynchronous commands, and a blocking pool for work that waits (device
// I/O). A task that hands its waiting to the pool frees its worker. A burst of
// calls wakes as few threads as keep its queue moving; a thread that finishes a
// job takes the next queued one before it sleeps, and idle threads use no CPU.

#include <cstddef>
#include <functional>
#include <memory>

namespace veltra::commands {

class TaskRunner {
  public:
    // Zero means "pick for this machine": workers = the core count kept within
    // 2..8 (tasks never wait, they hand waiting to the pool); blocking pool = 16
    // threads (device I/O takes one per busy device).
    explicit TaskRunner(std::size_t workers = 0, std::size_t blocking_threads = 0);
    ~TaskRunner();  // finishes queued work, then joins every thread
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    void spawn(std::function<void()> task);          // on a worker thread
    void spawn_blocking(std::function<void()> job);  // on the blocking pool

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace veltra::commands
