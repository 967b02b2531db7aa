#pragma once
// Samples the sensors on a thread of its own, once a period, and keeps the
// latest answer ready: readers never wait for a sample to be taken.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "companion/sensor_source.hpp"

namespace veltra::companion {

class MetricsSampler {
  public:
    // Takes the first sample before it returns, so there is always an answer.
    explicit MetricsSampler(std::unique_ptr<SensorSource> source,
                            std::chrono::milliseconds period = std::chrono::seconds(1));
    ~MetricsSampler();  // stops the thread and waits for it

    MetricsSampler(const MetricsSampler&) = delete;
    MetricsSampler& operator=(const MetricsSampler&) = delete;

    // The `/metrics` body of the latest sample.
    std::shared_ptr<const std::string> latest() const;

  private:
    void take_sample();
    void run(std::stop_token stop);

    std::unique_ptr<SensorSource> source_;
    std::chrono::milliseconds period_;

    mutable std::mutex latest_mutex_;
    std::shared_ptr<const std::string> latest_;

    std::mutex wait_mutex_;
    std::condition_variable_any wake_;
    std::jthread thread_;  // last: it starts once everything above exists
};

}  // namespace veltra::companion
