// The PulseAudio adapter against the private sound server of
// scripts/with-test-servers: a tone played into its default sink (a null sink)
// must show in the band that its bins fall in.

#include <pulse/error.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "audio/audio_commands.hpp"
#include "audio/tests/wait.hpp"
#include "commands/task_runner.hpp"
#include "testing/call_command.hpp"

namespace veltra::audio {
namespace {

using test_support::eventually;

// Plays a sine on both channels of the default sink until destroyed.
class TonePlayer {
  public:
    explicit TonePlayer(double frequency) {
        const pa_sample_spec sample_format{PA_SAMPLE_FLOAT32LE, RATE, 2};
        int error = 0;
        stream_ = pa_simple_new(nullptr, "audio test", PA_STREAM_PLAYBACK, nullptr, "tone",
                                &sample_format, nullptr, nullptr, &error);
        if (stream_ == nullptr) {
            failure_ = pa_strerror(error);
            return;
        }
        thread_ = std::thread([this, frequency] { play(frequency); });
    }
    ~TonePlayer() {
        playing_ = false;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (stream_ != nullptr) {
            pa_simple_free(stream_);
        }
    }
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    const std::string& failure() const { return failure_; }

  private:
    static constexpr std::uint32_t RATE = 48000;

    void play(double frequency) {
        std::vector<float> block(2 * RATE / 100);
        std::uint64_t frame = 0;
        while (playing_) {
            for (std::size_t i = 0; i < block.size(); i += 2, ++frame) {
                const double phase = 2.0 * std::numbers::pi * frequency * double(frame) / RATE;
                block[i] = block[i + 1] = 0.5F * static_cast<float>(std::sin(phase));
            }
            int error = 0;
            if (pa_simple_write(stream_, block.data(), block.size() * sizeof(float), &error) < 0) {
                return;
            }
        }
    }

    pa_simple* stream_ = nullptr;
    std::string failure_;
    std::atomic<bool> playing_ = true;
    std::thread thread_;
};

class PulseLoopbackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("VELTRAMONDE_TEST_SINK") == nullptr) {
            GTEST_SKIP() << "needs the sound server of scripts/with-test-servers";
        }
    }

    void use(LoopbackOpener opener) {
        AudioSetting setting;
        setting.state = [state = state] { return state; };
        setting.open_loopback = std::move(opener);
        register_audio_commands(dispatcher, std::move(setting));
    }

    // The answer's JSON, or "error <text>".
    std::string call(std::string name) {
        const auto answer = commands::testing::call_command(dispatcher, std::move(name));
        return answer ? *answer : "error " + answer.error();
    }

    std::optional<std::size_t> loudest_band() {
        const auto levels = nlohmann::json::parse(call("get_audio_spectrum"), nullptr, false);
        if (!levels.is_array() || levels.size() != BAND_COUNT) {
            return std::nullopt;
        }
        std::size_t best = 0;
        for (std::size_t i = 0; i < BAND_COUNT; ++i) {
            if (!levels[i].is_number()) {
                return std::nullopt;
            }
            if (levels[i].get<double>() > levels[best].get<double>()) {
                best = i;
            }
        }
        return levels[best].get<double>() > 0.0 ? std::optional(best) : std::nullopt;
    }

    std::shared_ptr<SharedAudioState> state = std::make_shared<SharedAudioState>();
    commands::TaskRunner runner;
    commands::CommandDispatcher dispatcher{runner};
};

TEST_F(PulseLoopbackTest, APlayedToneRisesInItsBand) {
    use(system_loopback());
    // 48 kHz stereo, channels interleaved: a tone of f Hz lies at bin f / 93.75.
    const struct {
        double frequency;
        std::size_t band;
    } cases[] = {{750.0, 3}, {3000.0, 5}};
    for (const auto& [frequency, band] : cases) {
        TonePlayer tone(frequency);
        ASSERT_EQ(tone.failure(), "");
        ASSERT_EQ(call("start_audio_capture"), "\"音频捕获已启动\"");
        int in_a_row = 0;
        const bool steady = eventually(
            [&] {
                in_a_row = loudest_band() == band ? in_a_row + 1 : 0;
                return in_a_row >= 5;
            },
            std::chrono::seconds(15));
        EXPECT_TRUE(steady) << frequency << " Hz; last spectrum " << call("get_audio_spectrum");
        // The thread may still publish the chunk it was analysing: no zeros asked for here.
        EXPECT_EQ(call("stop_audio_capture"), "\"音频捕获已停止\"");
        EXPECT_EQ(state->inspect().thread_alive, false);
    }
}

// Record streams on the server, the test servers' keeper stream included.
// Record streams of this process only: other tests of the run share the sound
// server and open and close streams of their own meanwhile.
int record_streams() {
    FILE* listing = popen("pactl list source-outputs 2>/dev/null", "r");
    if (listing == nullptr) {
        return -1;
    }
    std::string text;
    for (int c = std::fgetc(listing); c != EOF; c = std::fgetc(listing)) {
        text.push_back(static_cast<char>(c));
    }
    if (pclose(listing) != 0) {
        return -1;
    }
    const std::string ours = "application.process.id = \"" + std::to_string(getpid()) + "\"";
    int streams = 0;
    for (auto at = text.find(ours); at != std::string::npos;
         at = text.find(ours, at + ours.size())) {
        ++streams;
    }
    return streams;
}

TEST_F(PulseLoopbackTest, AQuickRestartLeavesOneRecordStreamAndStopsAreQuick) {
    use(system_loopback());
    const int before = record_streams();
    ASSERT_GE(before, 0) << "pactl must list the server's streams";
    // Right after a start the null sink holds the new stream's audio back.
    ASSERT_EQ(call("start_audio_capture"), "\"音频捕获已启动\"");
    const auto stop_began = std::chrono::steady_clock::now();
    EXPECT_EQ(call("stop_audio_capture"), "\"音频捕获已停止\"");
    const auto stop_took = std::chrono::steady_clock::now() - stop_began;
    ASSERT_EQ(call("start_audio_capture"), "\"音频捕获已启动\"");
    // Far below the one-second wait of a stop whose thread does not end.
    EXPECT_LT(stop_took, std::chrono::milliseconds(500));

    EXPECT_TRUE(eventually([&] { return record_streams() == before + 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(record_streams(), before + 1) << "one capture, not two";
    EXPECT_TRUE(state->inspect().thread_alive);

    const auto last_stop = std::chrono::steady_clock::now();
    EXPECT_EQ(call("stop_audio_capture"), "\"音频捕获已停止\"");
    EXPECT_LT(std::chrono::steady_clock::now() - last_stop, std::chrono::milliseconds(500));
    EXPECT_TRUE(eventually([&] { return record_streams() == before; }));
}

TEST_F(PulseLoopbackTest, WithoutASoundServerTheThreadEndsAtOnce) {
    use(system_loopback("unix:/nonexistent/pulse-native"));
    EXPECT_EQ(call("start_audio_capture"), "\"音频捕获已启动\"");
    EXPECT_TRUE(eventually([&] { return state->inspect() == AudioState{}; }));
    EXPECT_EQ(call("stop_audio_capture"), "\"音频捕获未运行\"");
}

}  // namespace
}  // namespace veltra::audio
