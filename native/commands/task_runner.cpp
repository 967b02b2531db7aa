#include "commands/task_runner.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace veltra::commands {
namespace {

// Tasks only start a body and hand its waiting to the blocking pool, so a few
// workers keep up with any page; more would just sit idle.
constexpr std::size_t min_workers = 2;
constexpr std::size_t max_workers = 8;
// Blocking jobs are device I/O (one thread per busy device line, one for the
// library's line) and audio start/stop waits; 16 threads keep a slow read
// with a long time-out from holding back other work without piling up threads.
constexpr std::size_t default_blocking_threads = 16;

void run_guarded(std::function<void()>& task) {
    // A task reports its own failures through its responder; one that throws
    // anyway must not end the thread (or, uncaught, the process).
    try {
        task();
    } catch (...) {
    }
}

class ThreadPool {
  public:
    explicit ThreadPool(std::size_t thread_count) {
        threads_.reserve(thread_count);
        for (std::size_t i = 0; i < thread_count; ++i) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;  // run with the threads we got; with none, post() fails
            }
        }
    }
    ~ThreadPool() { stop_and_join(); }
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // False when the pool takes no more work (stopped, or without threads).
    bool post(std::function<void()>& task) {
        bool wake_a_sleeper = false;
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || threads_.empty()) {
                return false;
            }
            queue_.push_back(std::move(task));
            wake_a_sleeper = claim_a_sleeper();
        }
        if (wake_a_sleeper) {
            wake_.notify_one();
        }
        return true;
    }

    // Lets the threads finish everything queued, then joins them.
    void stop_and_join() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

  private:
    void work() {
        std::unique_lock lock(mutex_);
        while (true) {
            sleep_until_work(lock);
            while (!queue_.empty()) {
                std::function<void()> task = pop_front();
                // Passes the rest of the queue on, in case this job is a long one.
                const bool wake_a_sleeper = claim_a_sleeper();
                lock.unlock();
                if (wake_a_sleeper) {
                    wake_.notify_one();
                }
                run_guarded(task);
                task = nullptr;  // its captures go before the lock is taken again
                lock.lock();
            }
            if (stopping_) {
                return;
            }
        }
    }

    // A burst of jobs wakes one sleeper, not one per job: the thread on its way
    // takes the first job and wakes the next sleeper only if more are still
    // queued then. Short jobs are thus done by the threads already awake (a
    // tick's dozen device writes by a few instead of a dozen, each done in
    // well under a wake-up), while a long job holds back the rest for no
    // longer than one wake-up. Under the lock.
    bool claim_a_sleeper() {
        if (queue_.empty() || sleeper_on_its_way_ || sleeping_ == 0) {
            return false;
        }
        sleeper_on_its_way_ = true;
        return true;
    }

    void sleep_until_work(std::unique_lock<std::mutex>& lock) {
        ++sleeping_;
        while (!stopping_ && queue_.empty()) {
            wake_.wait(lock);
            // Whether this thread was the one called or woke by itself, one
            // is up now: the next post or job may call another.
            sleeper_on_its_way_ = false;
        }
        --sleeping_;
    }

    std::function<void()> pop_front() {
        std::function<void()> task = std::move(queue_.front());
        queue_.pop_front();
        return task;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::size_t sleeping_ = 0;
    bool sleeper_on_its_way_ = false;
    std::vector<std::thread> threads_;
};

std::size_t pick_workers(std::size_t requested) {
    if (requested != 0) {
        return requested;
    }
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), min_workers, max_workers);
}

std::size_t pick_blocking(std::size_t requested) {
    return requested != 0 ? requested : default_blocking_threads;
}

}  // namespace

struct TaskRunner::Impl {
    Impl(std::size_t workers, std::size_t blocking_threads)
        : blocking_pool(pick_blocking(blocking_threads)), worker_pool(pick_workers(workers)) {}

    // Declared in this order so that the workers go first at shutdown: their
    // last tasks may still hand jobs to the blocking pool.
    ThreadPool blocking_pool;
    ThreadPool worker_pool;
};

TaskRunner::TaskRunner(std::size_t workers, std::size_t blocking_threads)
    : impl_(std::make_unique<Impl>(workers, blocking_threads)) {}

TaskRunner::~TaskRunner() {
    impl_->worker_pool.stop_and_join();
    impl_->blocking_pool.stop_and_join();
}

// Work that a pool no longer takes (during shutdown) runs on the caller's
// thread, so that every call is still answered.
void TaskRunner::spawn(std::function<void()> task) {
    if (!impl_->worker_pool.post(task)) {
        run_guarded(task);
    }
}

void TaskRunner::spawn_blocking(std::function<void()> job) {
    if (!impl_->blocking_pool.post(job)) {
        run_guarded(job);
    }
}

}  // namespace veltra::commands
