/*
 * Takes one sample in the constructor, then starts a thread that sleeps until the next period or a
 * stop request, samples, and publishes the new body. The body is swapped in as a shared pointer
 * under a mutex, so latest() only copies a pointer and a reader keeps its snapshot while newer
 * ones replace it. The destructor's stop request wakes the waiting thread before it is joined.
 */
#include "companion/sampler.hpp"

#include <exception>

namespace veltra::companion {

MetricsSampler::MetricsSampler(std::unique_ptr<SensorSource> source,
                               std::chrono::milliseconds period)
    : source_(std::move(source)), period_(period) {
    take_sample();
    thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

MetricsSampler::~MetricsSampler() {
    thread_.request_stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::shared_ptr<const std::string> MetricsSampler::latest() const {
    std::lock_guard lock(latest_mutex_);
    return latest_;
}

void MetricsSampler::take_sample() {
    std::shared_ptr<const std::string> body;
    try {
        // The source gets steady-clock time for its two-sample readings; the body's timestamp is
        // wall-clock seconds.
        const auto metrics = source_->sample(std::chrono::steady_clock::now());
        const auto timestamp = std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
        body = std::make_shared<const std::string>(metrics_json(metrics, timestamp));
    } catch (const std::exception&) {
        // A failed sample (out of memory, say) keeps the previous answer.
    }
    // The lock covers only the swap, never the sampling itself.
    std::lock_guard lock(latest_mutex_);
    if (body) {
        latest_ = std::move(body);
    } else if (!latest_) {
        // Only when the very first sample fails: an empty reading with timestamp 0, so latest_ is
        // never null afterwards.
        latest_ = std::make_shared<const std::string>(metrics_json({}, 0));
    }
}

void MetricsSampler::run(std::stop_token stop) {
    auto next = std::chrono::steady_clock::now() + period_;
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(wait_mutex_);
            // The predicate is always false, so the wait ends only at the deadline or on a stop
            // request, which the stop_token overload wakes for.
            wake_.wait_until(lock, stop, next, [] { return false; });
        }
        if (stop.stop_requested()) {
            break;
        }
        take_sample();
        const auto now = std::chrono::steady_clock::now();
        // With a 1 s period and next at 10 s, a sample that ends at 12.5 s leaves next at 11 s,
        // behind now, so the next sample is set for 13.5 s.
        next += period_;
        if (next < now) {
            next = now + period_;  // a slow sample: no burst to catch up
        }
    }
}

}  // namespace veltra::companion
