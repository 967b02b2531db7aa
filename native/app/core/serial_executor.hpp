#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace veltra::app {

// One thread that runs the jobs posted to it one after another, in the order
// they were posted. A job that throws is dropped; the thread carries on.
class SerialExecutor {
  public:
    SerialExecutor();
    ~SerialExecutor();  // runs the jobs already posted, then joins
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    void post(std::function<void()> job);

  private:
    void serve();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once the members above exist
};

}  // namespace veltra::app
