#pragma once
// What a runner tells of the ends of the children it started without
// waiting, kept for a test to wait on. The handler holds its own share of the
// reports, so a report that comes after the test is harmless.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "platform/process_runner.hpp"

namespace veltra::platform {

inline void PrintTo(const DetachedExit& exit, std::ostream* out) {
    *out << "{pid " << exit.pid << ", " << (exit.by_signal ? "signal " : "code ") << exit.code
         << (exit.terminated ? ", terminated}" : "}");
}

namespace testing {

class ExitReports {
  public:
    ExitHandler handler() const {
        return [shared = shared_](const DetachedExit& exit) {
            std::lock_guard lock(shared->mutex);
            shared->reports.push_back(exit);
            shared->added.notify_all();
        };
    }

    // The reports so far, once there are `count` of them or `limit` has passed.
    std::vector<DetachedExit> wait_for(
        std::size_t count, std::chrono::seconds limit = std::chrono::seconds(20)) const {
        std::unique_lock lock(shared_->mutex);
        shared_->added.wait_for(lock, limit, [&] { return shared_->reports.size() >= count; });
        return shared_->reports;
    }

  private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable added;
        std::vector<DetachedExit> reports;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace testing
}  // namespace veltra::platform
