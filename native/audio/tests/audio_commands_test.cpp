/*
 * Drives the audio start, stop and spectrum commands through a CommandDispatcher against scripted
 * loopback sources, checking each answer text and the shared state after it. The fixture registers
 * the commands with its own state, an opener that hands out scripts in order, and a launcher whose
 * threads it can count and join. With these, tests start, stop and restart captures and watch
 * threads that block, get stuck or fail. Teardown releases stuck scripts, clears running and then
 * joins every launched thread, in that order.
 */
#include "audio/audio_commands.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "audio/tests/scripted_loopback.hpp"
#include "audio/tests/wait.hpp"
#include "commands/task_runner.hpp"
#include "testing/call_command.hpp"

namespace veltra::audio {
namespace {

using commands::testing::call_command;
using commands::testing::show;
using nlohmann::json;
using test_support::eventually;
using test_support::float_bytes;
using test_support::opener_of;
using test_support::Script;

std::string ok_text(std::string_view text) {
    return "ok \"" + std::string(text) + "\"";
}
std::string error(std::string_view text) {
    return "error " + std::string(text);
}
// The answer for eight zero levels, seen before any capture and after a stop or restart.
const std::string zeros = "ok [0,0,0,0,0,0,0,0]";

// Leaves the guarded scope by an exception while the lock is held, which the tests expect to leave
// the state broken.
void break_lock(SharedAudioState& state) {
    try {
        auto guard = state.lock();
        throw std::runtime_error("a holder fails");
    } catch (const std::runtime_error&) {
    }
}

// Threads the commands start, joinable by the test; the entries count their ends.
class Threads {
  public:
    ThreadLauncher launcher() {
        // With a refusal set, the launch fails with that text and no thread starts.
        return [this](std::function<void()> entry) -> std::expected<void, std::string> {
            if (!refusal.empty()) {
                return std::unexpected(refusal);
            }
            std::scoped_lock lock(mutex_);
            // ended goes up only after entry returns, so tests can wait for a capture thread to
            // have finished.
            threads_.emplace_back([this, entry = std::move(entry)] {
                entry();
                ++ended;
            });
            return {};
        };
    }
    std::size_t launched() const {
        std::scoped_lock lock(mutex_);
        return threads_.size();
    }
    void join_all() {
        std::scoped_lock lock(mutex_);
        for (std::thread& thread : threads_) {
            thread.join();
        }
        threads_.clear();
    }

    std::string refusal;  // non-empty: no thread can be created
    std::atomic<int> ended = 0;

  private:
    mutable std::mutex mutex_;
    std::vector<std::thread> threads_;
};

std::vector<std::byte> noise_chunk() {
    std::vector<float> samples(2048);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // 2048 floats fill one chunk of a stereo stream with 8-byte frames, or two chunks of a
        // mono one with 4-byte frames.
        samples[i] = static_cast<float>((i * 7919) % 1000) / 1000.0F - 0.5F;
    }
    return float_bytes(samples);
}

class AudioCommandsTest : public ::testing::Test {
  protected:
    AudioCommandsTest() {
        register_audio_commands(dispatcher, AudioSetting{[this] { return state; },
                                                         [this] {
                                                             // Each open takes the next script and stays on the
                                                             // last one once all are used; with two scripts,
                                                             // opens 0, 1 and 2 get scripts 0, 1 and 1.
                                                             const std::size_t index = std::min(
                                                                 opens++, scripts.size() - 1);
                                                             return opener_of(scripts[index])();
                                                         },
                                                         threads.launcher(), publish_spectrum});
    }
    ~AudioCommandsTest() override {
        // Stuck threads are released first, because the join below would otherwise not return.
        for (const auto& script : scripts) {
            script->release_stuck_thread();
        }
        // Clearing running makes live capture loops end so the join can return; a broken lock
        // skips this step.
        if (auto guard = state->lock()) {
            (*guard)->running = false;
        }
        threads.join_all();
    }

    std::string call(std::string name) { return show(call_command(dispatcher, std::move(name))); }

    std::shared_ptr<Script>& script() { return scripts.front(); }

    std::shared_ptr<SharedAudioState> state = std::make_shared<SharedAudioState>();
    std::vector<std::shared_ptr<Script>> scripts{std::make_shared<Script>()};
    std::atomic<std::size_t> opens = 0;
    Threads threads;
    commands::TaskRunner runner;
    commands::CommandDispatcher dispatcher{runner};
};

TEST_F(AudioCommandsTest, BeforeAnyStartTheSpectrumIsZerosAndStopFindsNothing) {
    EXPECT_EQ(call("get_audio_spectrum"), zeros);
    EXPECT_EQ(call("stop_audio_capture"), ok_text(not_running_text));
    EXPECT_EQ(state->inspect(), AudioState{});
    EXPECT_EQ(threads.launched(), 0u);
}

TEST_F(AudioCommandsTest, TheProcessWideStateIsCreatedOnce) {
    // Each call returns the same pointer, so every command shares one state.
    EXPECT_EQ(AUDIO_STATE(), AUDIO_STATE());
    EXPECT_EQ(AUDIO_STATE()->inspect(), AudioState{});
}

TEST_F(AudioCommandsTest, ACaptureRunsFromStartToStop) {
    script()->add_packet(noise_chunk());
    EXPECT_EQ(call("start_audio_capture"), ok_text(started_text));
    ASSERT_TRUE(script()->wait_until_played());
    // Levels appear only after the thread has analysed the packet, which is why the test polls.
    ASSERT_TRUE(eventually([&] { return call("get_audio_spectrum") != zeros; }));
    EXPECT_EQ(state->inspect().running, true);

    EXPECT_EQ(call("stop_audio_capture"), ok_text(stopped_text));
    EXPECT_EQ(state->inspect(), AudioState{});  // the thread has ended before the answer
    EXPECT_EQ(script()->stops(), 1);
    EXPECT_EQ(call("get_audio_spectrum"), zeros);
    EXPECT_EQ(call("stop_audio_capture"), ok_text(not_running_text));
}

TEST_F(AudioCommandsTest, ASecondStartRestartsWithFreshLevels) {
    script()->add_packet(noise_chunk());
    EXPECT_EQ(call("start_audio_capture"), ok_text(started_text));
    ASSERT_TRUE(eventually([&] { return call("get_audio_spectrum") != zeros; }));

    // A start while running answers started again, launches a second thread and resets the levels
    // to zeros at once.
    EXPECT_EQ(call("start_audio_capture"), ok_text(started_text));
    EXPECT_EQ(call("get_audio_spectrum"), zeros);
    EXPECT_EQ(threads.launched(), 2u);
    EXPECT_TRUE(eventually([&] { return threads.ended == 1; })) << "the first thread ends";
    EXPECT_TRUE(state->inspect().running);
    EXPECT_EQ(call("stop_audio_capture"), ok_text(stopped_text));
}

TEST_F(AudioCommandsTest, NonFiniteLevelsAreAnsweredAsNull) {
    // A 16 kHz mono stream: band 7 has no bins, so its level is 0/0.
    script()->format = {16000, 1, 4};
    script()->add_packet(noise_chunk());
    EXPECT_EQ(call("start_audio_capture"), ok_text(started_text));
    std::string answer;
    ASSERT_TRUE(eventually([&] {
        answer = call("get_audio_spectrum");
        return answer != zeros;
    }));
    // Drops the leading "ok " before parsing the JSON array.
    const json levels = json::parse(answer.substr(3));
    ASSERT_EQ(levels.size(), 8u);
    EXPECT_TRUE(levels[7].is_null());
    EXPECT_TRUE(levels[6].is_number());
}

TEST_F(AudioCommandsTest, AStuckThreadIsForgottenAfterAboutOneSecond) {
    script()->add(test_support::Stuck{});
    // The second script is the one the opener hands to the restart below.
    scripts.push_back(std::make_shared<Script>());
    EXPECT_EQ(call("start_audio_capture"), ok_text(started_text));
    ASSERT_TRUE(script()->wait_until_stuck());

    // This stop returns only after its wait for the stuck thread runs out, and then clears the
    // state.
    EXPECT_EQ(call("stop_audio_capture"), ok_text(stopped_text));
    EXPECT_EQ(state->inspect(), AudioState{});
    EXPECT_EQ(call("stop_audio_capture"), ok_text(not_running_text));

    EXPECT_EQ(call("start_audio_capture"), ok_text(started_text));
    EXPECT_EQ(threads.launched(), 2u);
    EXPECT_TRUE(eventually([&] { return scripts[1]->size_queries() > 0; }));
}

// The stop's answer time; the limit is far above the few milliseconds a
// stop takes and far below the one-second wait of a thread that never ends.
constexpr auto QUICK_STOP = std::chrono::milliseconds(500);

TEST_F(AudioCommandsTest, StartStopStartOnABlockingSourceLeavesOneCaptureAndQuickStops) {
    // Reads block until audio comes, and none comes for a while (as a null
    // sink holds a new stream back).
    script()->blocking_reads = true;
    EXPECT_EQ(call("start_audio_capture"), ok_text(started_text));
    // More than two size queries show the thread is polling rather than blocked in a read.
    ASSERT_TRUE(eventually([&] { return script()->size_queries() > 2; }));
    const auto stop_began = std::chrono::steady_clock::now();
    EXPECT_EQ(call("stop_audio_capture"), ok_text(stopped_text));
    EXPECT_LT(std::chrono::steady_clock::now() - stop_began, QUICK_STOP);
    EXPECT_EQ(call("start_audio_capture"), ok_text(started_text));

    // The audio comes: one stream captures it.
    script()->add_packet(noise_chunk());
    ASSERT_TRUE(eventually([&] { return call("get_audio_spectrum") != zeros; }));
    // Only the restart's stream is open and the first thread has ended, so the stop left no second
    // capture behind.
    EXPECT_EQ(script()->live_sources(), 1);
    EXPECT_EQ(threads.ended, 1);
    const auto last_stop = std::chrono::steady_clock::now();
    EXPECT_EQ(call("stop_audio_capture"), ok_text(stopped_text));
    EXPECT_LT(std::chrono::steady_clock::now() - last_stop, QUICK_STOP);
    EXPECT_EQ(script()->live_sources(), 0);
}

TEST_F(AudioCommandsTest, AThreadThatWakesAfterTheStopsWaitEndsInsteadOfCapturing) {
    script()->add(test_support::Stuck{});
    script()->add_packet(noise_chunk());
    scripts.push_back(std::make_shared<Script>());
    EXPECT_EQ(call("start_audio_capture"), ok_text(started_text));
    ASSERT_TRUE(script()->wait_until_stuck());
    EXPECT_EQ(call("stop_audio_capture"), ok_text(stopped_text));  // after its one-second wait
    EXPECT_EQ(call("start_audio_capture"), ok_text(started_text));
    ASSERT_TRUE(eventually([&] { return scripts[1]->size_queries() > 0; }));

    // The late thread now wakes holding an outdated generation.
    script()->release_stuck_thread();
    ASSERT_TRUE(eventually([&] { return threads.ended == 1; })) << "the late thread ends";
    EXPECT_EQ(script()->live_sources(), 0);
    EXPECT_EQ(scripts[1]->live_sources(), 1);
    EXPECT_EQ(call("get_audio_spectrum"), zeros) << "its chunk is not published";
    // The bands are zero while running and thread_alive stay set: the flags belong to the newer
    // thread, and the late one changed nothing.
    EXPECT_EQ(state->inspect(), (AudioState{Bands{}, true, true}));
    const auto stop_began = std::chrono::steady_clock::now();
    EXPECT_EQ(call("stop_audio_capture"), ok_text(stopped_text));
    EXPECT_LT(std::chrono::steady_clock::now() - stop_began, QUICK_STOP);
    EXPECT_EQ(state->inspect(), AudioState{});
}

TEST_F(AudioCommandsTest, ADeviceThatCannotBeOpenedLeavesNothingRunning) {
    script()->open_error = "no default render endpoint";
    // Opening happens on the capture thread, so start still answers started; the failure shows
    // only as the thread ending and clearing the state.
    EXPECT_EQ(call("start_audio_capture"), ok_text(started_text));
    ASSERT_TRUE(eventually([&] { return threads.ended == 1; }));
    EXPECT_EQ(state->inspect(), AudioState{});
    EXPECT_EQ(call("stop_audio_capture"), ok_text(not_running_text));
}

TEST_F(AudioCommandsTest, ABrokenLockIsAnsweredByEveryCommand) {
    break_lock(*state);
    for (const char* name : {"start_audio_capture", "stop_audio_capture", "get_audio_spectrum"}) {
        EXPECT_EQ(call(name), error(poisoned_lock_text)) << name;
    }
    // No thread is launched when start finds the lock broken.
    EXPECT_EQ(threads.launched(), 0u);
}

TEST_F(AudioCommandsTest, AThreadThatCannotBeCreatedLeavesTheStateIdle) {
    threads.refusal = "Resource temporarily unavailable";
    // The error text is thread_failed_text followed by the launcher's message.
    EXPECT_EQ(call("start_audio_capture"),
              error(std::string(thread_failed_text) + "Resource temporarily unavailable"));
    EXPECT_EQ(state->inspect(), AudioState{});
    // A failed launch must not break the lock, or the next start below would fail as well.
    EXPECT_FALSE(state->broken());

    threads.refusal.clear();
    EXPECT_EQ(call("start_audio_capture"), ok_text(started_text));
    EXPECT_EQ(threads.launched(), 1u);
}

}  // namespace
}  // namespace veltra::audio
