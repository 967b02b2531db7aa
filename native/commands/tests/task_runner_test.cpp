#include "commands/task_runner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "commands/blocking_job.hpp"
#include "commands/dispatcher.hpp"
#include "commands/encode.hpp"
#include "commands/tests/test_support.hpp"

namespace veltra::commands {
namespace {

using nlohmann::json;

TEST(Responder, AnswersOnceWhoeverSendsFirst) {
    std::atomic<int> deliveries{0};
    Responder responder([&](CommandAnswer) { ++deliveries; });
    std::vector<std::thread> senders;
    for (int i = 0; i < 8; ++i) {
        senders.emplace_back([responder, i] {
            for (int n = 0; n < 100; ++n) {
                responder.send(std::to_string(i));
            }
        });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    EXPECT_EQ(deliveries, 1);
}

TEST(Responder, SinkThatThrowsDoesNotReachTheSender) {
    Responder responder([](CommandAnswer) { throw std::runtime_error("bridge gone"); });
    EXPECT_NO_THROW(responder.send("null"));
    EXPECT_NO_THROW(responder.send("null"));
}

TEST(TaskRunner, ShutdownFinishesQueuedWorkIncludingHandOffs) {
    std::atomic<int> tasks{0};
    std::atomic<int> jobs{0};
    {
        TaskRunner runner(1, 1);
        for (int i = 0; i < 100; ++i) {
            runner.spawn([&] {
                ++tasks;
                runner.spawn_blocking([&] {
                    ++jobs;
                    // Work handed back to the workers after they stopped still runs.
                    runner.spawn([&] { ++tasks; });
                });
            });
        }
    }
    EXPECT_EQ(tasks, 200);
    EXPECT_EQ(jobs, 100);
}

TEST(TaskRunner, ThrowingTaskDoesNotStopItsThread) {
    std::atomic<int> done{0};
    {
        TaskRunner runner(1, 1);
        runner.spawn([] { throw std::runtime_error("lost"); });
        runner.spawn_blocking([] { throw 1; });
        runner.spawn([&] { ++done; });
        runner.spawn_blocking([&] { ++done; });
    }
    EXPECT_EQ(done, 2);
}

// Both pools, each posted to the way the runner does.
const struct {
    const char* pool;
    void (TaskRunner::*spawn)(std::function<void()>);
} pools[] = {{"workers", &TaskRunner::spawn}, {"blocking pool", &TaskRunner::spawn_blocking}};

// A thread that finishes a job takes the next queued one itself; a thread busy
// with a long job must not be counted on for that, or the next job waits for
// the long one instead of waking an idle thread.
TEST(TaskRunner, LongJobDoesNotHoldBackTheNextOne) {
    for (const auto& c : pools) {
        TaskRunner runner(2, 2);
        for (int round = 0; round < 20; ++round) {
            // Even rounds find the other thread asleep, odd ones just after
            // the previous round's work.
            if (round % 2 == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            std::promise<void> long_started;
            std::promise<void> next_ran;
            std::promise<bool> outcome;
            (runner.*c.spawn)([&] {
                long_started.set_value();
                const bool ran = next_ran.get_future().wait_for(std::chrono::seconds(5)) ==
                                 std::future_status::ready;
                outcome.set_value(ran);
            });
            long_started.get_future().wait();
            (runner.*c.spawn)([&] { next_ran.set_value(); });
            ASSERT_TRUE(outcome.get_future().get()) << c.pool << ", round " << round;
        }
    }
}

// A burst wakes one sleeper, which passes the rest of the queue on when it
// takes its job: two jobs posted together to a sleeping pool, of which the
// first waits for the second, must both run.
TEST(TaskRunner, JobQueuedBehindALongOneInTheSameBurstRuns) {
    for (const auto& c : pools) {
        TaskRunner runner(3, 3);
        for (int round = 0; round < 20; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // all asleep
            std::promise<void> next_ran;
            std::promise<bool> outcome;
            (runner.*c.spawn)([&] {
                outcome.set_value(next_ran.get_future().wait_for(std::chrono::seconds(5)) ==
                                  std::future_status::ready);
            });
            (runner.*c.spawn)([&] { next_ran.set_value(); });
            ASSERT_TRUE(outcome.get_future().get()) << c.pool << ", round " << round;
        }
    }
}

// Shutdown right after work, while the threads are on their way back to the
// queue, neither hangs nor drops work posted in that moment.
TEST(TaskRunner, ShutdownRightAfterWorkFinishesEverything) {
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> done{0};
        {
            TaskRunner runner(2, 2);
            std::promise<void> first_done;
            runner.spawn_blocking([&] {
                ++done;
                first_done.set_value();
            });
            first_done.get_future().wait();
            for (int i = 0; i < 10; ++i) {
                runner.spawn([&] {
                    ++done;
                    runner.spawn_blocking([&] { ++done; });
                });
            }
        }
        ASSERT_EQ(done, 21) << round;
    }
}

// An async body the way the HID bodies are written: the job runs on the
// blocking pool and its result is the answer.
class BlockingJobTest : public ::testing::Test {
  protected:
    TaskRunner runner{4, 4};
    CommandDispatcher dispatcher{runner};
};

TEST_F(BlockingJobTest, ConcurrentCallsAreEachAnsweredOnceWithTheirOwnResult) {
    dispatcher.register_async("write_to_hid_device_by_serial", [this](Arguments args, CallContext,
                                                                      Responder responder) {
        auto data = args.get<std::vector<std::uint8_t>>("data");
        std::function<std::expected<std::uint64_t, std::string>()> job = [data] {
            std::this_thread::yield();
            return std::expected<std::uint64_t, std::string>(data.front() * 1000u + data.size());
        };
        answer_from_blocking_job(runner, "序列号写入", std::move(job), std::move(responder));
    });

    constexpr int calls = 200;
    std::vector<std::shared_ptr<testing::AnswerLog>> logs;
    for (int i = 0; i < calls; ++i) {
        logs.push_back(std::make_shared<testing::AnswerLog>());
    }
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            for (int i = t; i < calls; i += 4) {
                json args = {
                    {"serialNumber", "S"},
                    {"data", std::vector<int>(static_cast<std::size_t>(i % 5 + 1), i % 256)}};
                EXPECT_TRUE(
                    dispatcher.dispatch(Request{"write_to_hid_device_by_serial", std::move(args),
                                                testing::test_context(), logs[i]->responder()}));
            }
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    for (int i = 0; i < calls; ++i) {
        ASSERT_TRUE(logs[i]->wait_for(1)) << i;
        const std::string expected = std::to_string((i % 256) * 1000 + i % 5 + 1);
        EXPECT_EQ(logs[i]->answers(), std::vector<CommandAnswer>{CommandAnswer(expected)}) << i;
    }
}

TEST_F(BlockingJobTest, JobOutcomesBecomeAnswers) {
    using Job = std::function<std::expected<std::vector<std::uint8_t>, std::string>()>;
    const struct {
        Job job;
        CommandAnswer answer;
    } cases[] = {
        {[] { return std::vector<std::uint8_t>{}; }, CommandAnswer("[]")},
        {[] {
             return std::vector<std::uint8_t>{7, 255};
         },
         CommandAnswer("[7,255]")},
        {[]() -> std::expected<std::vector<std::uint8_t>, std::string> {
             return std::unexpected("读取数据失败: timeout");
         },
         CommandAnswer(std::unexpected("读取数据失败: timeout"))},
        {[]() -> std::expected<std::vector<std::uint8_t>, std::string> {
             throw std::runtime_error("device vanished");
         },
         CommandAnswer(std::unexpected("序列号读取任务失败: device vanished"))},
        {[]() -> std::expected<std::vector<std::uint8_t>, std::string> { throw 7; },
         CommandAnswer(std::unexpected("序列号读取任务失败: unknown error"))},
    };
    for (const auto& c : cases) {
        auto log = std::make_shared<testing::AnswerLog>();
        answer_from_blocking_job(runner, "序列号读取", c.job, log->responder());
        ASSERT_TRUE(log->wait_for(1));
        EXPECT_EQ(log->answers(), std::vector<CommandAnswer>{c.answer});
    }
}

TEST_F(BlockingJobTest, UnitJobAnswersNull) {
    auto log = std::make_shared<testing::AnswerLog>();
    std::function<std::expected<Unit, std::string>()> job = [] { return Unit{}; };
    answer_from_blocking_job(runner, "断开", std::move(job), log->responder());
    ASSERT_TRUE(log->wait_for(1));
    EXPECT_EQ(log->answers(), std::vector<CommandAnswer>{CommandAnswer("null")});
}

}  // namespace
}  // namespace veltra::commands
