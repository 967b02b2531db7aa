#include "commands/task_runner.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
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
// Blocking jobs are device I/O (which serialises on the HID manager's device
// map anyway) and audio start/stop waits; 16 threads keep a slow read with a
// long time-out from holding back other work without piling up threads.
constexpr std::size_t default_blocking_threads = 16;

void run_guarded(std::function<void()>& task) {
    // A task reports its own failures through its responder; one that throws
    // anyway must not end the thread (or, uncaught, the process).
    try {
        task();
    } catch (...) {
    }
}

// How long a thread that just finished work keeps looking at its queue before
// it sleeps. Answers come back in bursts (a page writes report after report),
// and waking a sleeping thread costs tens of microseconds, more on a VM;
// this window lets the next job start at once while an idle pool still sleeps.
constexpr auto spin_window = std::chrono::microseconds(100);

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#else
    std::this_thread::yield();
#endif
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
            queued_.store(queue_.size(), std::memory_order_release);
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
            stop_seen_.store(true, std::memory_order_relaxed);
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
                task = nullptr;  // its captures go before the spin, not after
                // Counted only from here: a thread busy with a long job must
                // not keep post() from waking a sleeper.
                spinning_.fetch_add(1, std::memory_order_relaxed);
                spin_for_work();
                lock.lock();
                // Under the lock, so that post() sees either this thread still
                // counted (and it looks at the queue next) or it gone.
                spinning_.fetch_sub(1, std::memory_order_relaxed);
            }
            if (stopping_) {
                return;
            }
        }
    }

    // A burst of jobs wakes one sleeper, not one per job: the thread on its way
    // takes the first job and wakes the next sleeper only if more are still
    // queued then. Short jobs are thus done by the threads already awake (a
    // tick's dozen device writes by a few instead of a dozen, which would only
    // queue on the device map's lock), while a long job holds back the
    // rest for no longer than one wake-up. A thread spinning after its work
    // takes the next job itself. Under the lock.
    bool claim_a_sleeper() {
        if (queue_.empty() || sleeper_on_its_way_ || sleeping_ == 0 ||
            spinning_.load(std::memory_order_relaxed) != 0) {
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
        queued_.store(queue_.size(), std::memory_order_relaxed);
        return task;
    }

    // Returns as soon as there is work or the pool stops, at the latest after
    // the spin window.
    void spin_for_work() const {
        const auto deadline = std::chrono::steady_clock::now() + spin_window;
        while (queued_.load(std::memory_order_acquire) == 0 &&
               !stop_seen_.load(std::memory_order_relaxed)) {
            for (int i = 0; i < 16; ++i) {
                cpu_relax();
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return;
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::size_t sleeping_ = 0;
    bool sleeper_on_its_way_ = false;
    // Lock-free views for the spinning threads; the decisions are taken under
    // the mutex.
    std::atomic<std::size_t> queued_{0};
    std::atomic<bool> stop_seen_{false};
    // Threads between finishing a job and looking at the queue again.
    std::atomic<std::size_t> spinning_{0};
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
