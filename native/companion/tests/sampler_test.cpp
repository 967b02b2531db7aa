// The sampling thread: an answer from the start, and readers that never wait
// for a sample in progress.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>

#include "companion/sampler.hpp"

namespace veltra::companion {
namespace {

// Counts its samples in the board name; from the second one on, each sample
// waits until the test lets it finish.
class GatedSource final : public SensorSource {
  public:
    Metrics sample(SampleTime) override {
        const int number = ++samples_;
        if (number == 2) {
            second_started_.set_value();
            release_.get_future().wait();
        }
        Metrics metrics;
        metrics.motherboard.push_back({std::to_string(number), {}});
        return metrics;
    }

    std::future<void> second_started() { return second_started_.get_future(); }
    void release() { release_.set_value(); }

  private:
    std::atomic<int> samples_{0};
    std::promise<void> second_started_;
    std::promise<void> release_;
};

std::string board_of(const std::shared_ptr<const std::string>& body) {
    return nlohmann::json::parse(*body)["data"]["motherboard"][0]["hardwareName"];
}

TEST(CompanionSampler, AnswersTheFirstSampleWhileTheNextOneIsTaken) {
    auto owned = std::make_unique<GatedSource>();
    auto& source = *owned;
    auto second_started = source.second_started();
    MetricsSampler sampler(std::move(owned), std::chrono::milliseconds(1));
    EXPECT_EQ(board_of(sampler.latest()), "1");

    second_started.wait();
    // The sampling thread is stuck inside sample(): reading must not wait for it.
    EXPECT_EQ(board_of(sampler.latest()), "1");
    source.release();
}

TEST(CompanionSampler, StopsAtOnceEvenWithALongPeriod) {
    auto sampler =
        std::make_unique<MetricsSampler>(std::make_unique<GatedSource>(), std::chrono::hours(1));
    EXPECT_NE(sampler->latest()->find("\"timestamp\""), std::string::npos);
    sampler.reset();  // would hang for an hour if the wait ignored the stop
}

class ThrowingSource final : public SensorSource {
  public:
    Metrics sample(SampleTime) override { throw std::runtime_error("sensor exploded"); }
};

TEST(CompanionSampler, ASourceThatThrowsStillLeavesAnAnswer) {
    MetricsSampler sampler(std::make_unique<ThrowingSource>(), std::chrono::hours(1));
    const auto body = nlohmann::json::parse(*sampler.latest());
    EXPECT_TRUE(body["data"]["cpu"].is_array());
}

}  // namespace
}  // namespace veltra::companion
