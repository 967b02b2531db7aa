/*
 * Runs run_audio_thread directly on a test-owned thread against scripted loopback sources,
 * checking chunking, publishing and how the thread ends. The fixture's start sets the state the
 * way a start command would, taking a new generation under the same lock, then hands that
 * generation to the thread. stop clears running and joins, while join waits for threads that end
 * by themselves. ChunkLog replaces the spectrum handler where a test needs the raw chunks rather
 * than levels.
 */
#include "audio/capture_thread.hpp"

#include <cstring>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/spectrum.hpp"
#include "audio/tests/scripted_loopback.hpp"
#include "audio/tests/wait.hpp"

namespace veltra::audio {
namespace {

using test_support::eventually;
using test_support::float_bytes;
using test_support::opener_of;
using test_support::Script;
using Bytes = std::vector<std::byte>;

// Counting bytes 0, 1, 2, ... so that every chunk boundary is visible.
Bytes counting_bytes(std::size_t first, std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The modulo keeps each value within one byte.
        bytes[i] = static_cast<std::byte>((first + i) % 251);
    }
    return bytes;
}

// Keeps every chunk it is handed.
class ChunkLog {
  public:
    ChunkHandlerFactory factory(bool accept = true) {
        return
            [this, accept](const StreamFormat&, std::shared_ptr<SharedAudioState>, std::uint64_t) {
                return [this, accept](std::span<const std::byte> chunk) {
                    std::scoped_lock lock(mutex_);
                    chunks_.emplace_back(chunk.begin(), chunk.end());
                    // A handler returns false when it has found the lock broken, and the thread
                    // then stops.
                    return accept;
                };
            };
    }
    std::vector<Bytes> chunks() const {
        std::scoped_lock lock(mutex_);
        return chunks_;
    }
    std::size_t count() const { return chunks().size(); }

  private:
    mutable std::mutex mutex_;
    std::vector<Bytes> chunks_;
};

void break_lock(SharedAudioState& state) {
    try {
        auto guard = state.lock();
        throw std::runtime_error("a holder fails");
    } catch (const std::runtime_error&) {
    }
}

class CaptureThreadTest : public ::testing::Test {
  protected:
    // A std::thread destroyed while still joinable ends the process, so a test that fails before
    // its stop is stopped here instead.
    ~CaptureThreadTest() override {
        if (thread.joinable()) {
            stop();
        }
    }

    void start(ChunkHandlerFactory handler = publish_spectrum) {
        std::uint64_t generation = 0;
        {
            // All four changes happen under one lock, so the thread never sees running without its
            // generation.
            auto guard = state->lock();
            (*guard)->running = true;
            (*guard)->thread_alive = true;
            (*guard)->bands = last_bands;
            generation = guard->begin_generation();
        }
        thread =
            std::thread(run_audio_thread, state, generation, opener_of(script), std::move(handler));
    }
    void stop() {
        if (auto guard = state->lock()) {
            (*guard)->running = false;
        }
        thread.join();
    }
    // For threads that end by themselves.
    void join() { thread.join(); }

    std::shared_ptr<SharedAudioState> state = std::make_shared<SharedAudioState>();
    std::shared_ptr<Script> script = std::make_shared<Script>();
    ChunkLog log;
    // Every run whose thread publishes nothing keeps these bands, which shows that the end paths
    // leave bands alone.
    Bands last_bands{1, 2, 3, 4, 5, 6, 7, 8};  // what an earlier capture published
    std::thread thread;
};

TEST_F(CaptureThreadTest, PacketsAreGatheredIntoChunksAndTheTailWaitsForTheNext) {
    script->format = {48000, 1, 4};
    // A chunk is 1024 frames, which at 4-byte mono frames is 4096 bytes.
    constexpr std::size_t chunk = 1024 * 4;
    // The first 300 + 500 + 300 = 1100 frames fill chunk 0 and leave 76 waiting; the 948 frames of
    // the last packet then complete chunk 1 exactly.
    const std::size_t packet_frames[] = {300, 500, 300, 948};
    std::size_t offset = 0;
    for (const std::size_t frames : packet_frames) {
        script->add_packet(counting_bytes(offset, frames * 4));
        offset += frames * 4;
    }
    start(log.factory());
    ASSERT_TRUE(eventually([&] { return log.count() == 2; }));
    stop();

    const std::vector<Bytes> chunks = log.chunks();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0], counting_bytes(0, chunk));
    EXPECT_EQ(chunks[1], counting_bytes(chunk, chunk));
    // Each packet is released with its own frame count, however its frames were split across
    // chunks.
    EXPECT_EQ(script->released_frames(), std::vector<std::uint32_t>({300, 500, 300, 948}));
}

TEST_F(CaptureThreadTest, SeveralChunksInOnePacketAreEachHandledOnce) {
    script->format = {48000, 2, 8};
    // Three 8192-byte chunks plus one extra frame: that frame is left waiting and never handled.
    script->add_packet(counting_bytes(0, 8 * 1024 * 3 + 8));
    start(log.factory());
    ASSERT_TRUE(eventually([&] { return log.count() == 3; }));
    stop();
    EXPECT_EQ(log.count(), 3u);
    EXPECT_EQ(log.chunks()[2], counting_bytes(2 * 8 * 1024, 8 * 1024));
}

TEST_F(CaptureThreadTest, SilentPacketsCountAsSilence) {
    script->format = {48000, 1, 4};
    // This packet is flagged silent, so its 2048 bytes of 0x7F are handled as zeros of the same
    // length.
    script->add_packet(Bytes(512 * 4, std::byte{0x7F}), true);
    script->add_packet(counting_bytes(0, 512 * 4));
    start(log.factory());
    ASSERT_TRUE(eventually([&] { return log.count() == 1; }));
    stop();
    Bytes expected(512 * 4, std::byte{0});
    const Bytes audible = counting_bytes(0, 512 * 4);
    expected.insert(expected.end(), audible.begin(), audible.end());
    EXPECT_EQ(log.chunks()[0], expected);
}

TEST_F(CaptureThreadTest, ChunksAreAnalysedAndPublished) {
    std::vector<float> samples(2048);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>((i * 7919) % 1000) / 1000.0F - 0.5F;
    }
    script->add_packet(float_bytes(samples));
    start();

    SpectrumAnalyser analyser;
    FrequencyBands bands = make_frequency_bands();
    // Computed on fresh bands with freq_scale 96000, so it matches only if the thread also starts
    // from fresh bands and uses that scale for the script's format.
    const Bands expected = analyser.analyse_chunk(float_bytes(samples), 96000.0F, bands).value();
    EXPECT_TRUE(eventually([&] { return state->inspect().bands == expected; }));
    stop();
    // After the stop the published levels stay and both flags are cleared.
    EXPECT_EQ(state->inspect(), (AudioState{expected, false, false}));
    EXPECT_EQ(script->stops(), 1);
}

TEST_F(CaptureThreadTest, TheChunkInFlightAtAStopLeavesTheStopsZeros) {
    script->add_packet(counting_bytes(0, 8 * 1024));
    // The stop comes while the chunk is being analysed, before its publish.
    start([](const StreamFormat& format, std::shared_ptr<SharedAudioState> shared,
             std::uint64_t generation) {
        ChunkHandler publish = publish_spectrum(format, shared, generation);
        return [publish, shared](std::span<const std::byte> chunk) {
            if (auto guard = shared->lock()) {
                (*guard)->running = false;
                (*guard)->bands = Bands{};
            }
            return publish(chunk);
        };
    });
    // The thread ends by itself after seeing running cleared, so it is joined without a stop.
    join();
    EXPECT_EQ(state->inspect(), (AudioState{Bands{}, false, false}));
}

TEST_F(CaptureThreadTest, AThreadOfAnEarlierStartEndsWithoutTouchingTheNewerOne) {
    const Bands newer_bands{9, 9, 9, 9, 9, 9, 9, 9};
    script->add_packet(counting_bytes(0, 8 * 1024));
    // A newer start takes the state while this thread analyses its chunk.
    start([&newer_bands](const StreamFormat& format, std::shared_ptr<SharedAudioState> shared,
                         std::uint64_t generation) {
        ChunkHandler publish = publish_spectrum(format, shared, generation);
        return [publish, shared, &newer_bands](std::span<const std::byte> chunk) {
            if (auto guard = shared->lock()) {
                (void)guard->begin_generation();
                (*guard)->bands = newer_bands;
            }
            return publish(chunk);
        };
    });
    join();
    // The newer start's bands and flags survive untouched.
    EXPECT_EQ(state->inspect(), (AudioState{newer_bands, true, true}));
    EXPECT_EQ(script->stops(), 1) << "its stream is stopped all the same";
    EXPECT_EQ(script->live_sources(), 0);
}

TEST_F(CaptureThreadTest, ABlockingSourceWithNothingAnnouncedStillSeesAStop) {
    script->blocking_reads = true;  // a read now would wait for audio that never comes
    start(log.factory());
    // Size queries keep coming while no read is attempted, so the stop is seen between them.
    ASSERT_TRUE(eventually([&] { return script->size_queries() > 3; }));
    stop();
    EXPECT_EQ(state->inspect(), (AudioState{last_bands, false, false}));
    EXPECT_EQ(script->stops(), 1);
}

TEST_F(CaptureThreadTest, AStopEndsTheThreadNormally) {
    start(log.factory());
    ASSERT_TRUE(eventually([&] { return script->size_queries() > 3; }));  // idle
    stop();
    EXPECT_EQ(state->inspect(), (AudioState{last_bands, false, false}));
    EXPECT_EQ(script->stops(), 1);
}

TEST_F(CaptureThreadTest, DeviceFailuresEndTheThreadAndClearBothFlags) {
    const struct {
        const char* what;
        std::function<void(Script&)> arrange;
    } cases[] = {
        {"no output device", [](Script& s) { s.open_error = "no default render endpoint"; }},
        {"frames without size", [](Script& s) { s.format.block_align = 0; }},
        {"device lost while reading", [](Script& s) { s.add(test_support::ReadFails{}); }},
        {"packet release fails", [](Script& s) { s.add(test_support::ReleaseFails{}); }},
    };
    for (const auto& [what, arrange] : cases) {
        state = std::make_shared<SharedAudioState>();
        script = std::make_shared<Script>();
        arrange(*script);
        start(log.factory());
        join();
        // The bands stay as set at start, both flags are cleared, and no stream stop is called.
        EXPECT_EQ(state->inspect(), (AudioState{last_bands, false, false})) << what;
        EXPECT_EQ(script->stops(), 0) << what;
    }
}

TEST_F(CaptureThreadTest, AFailingStopIsAnErrorEnd) {
    script->stop_fails = true;
    start(log.factory());
    // Even after a failing stream stop, the thread's end still clears both flags.
    stop();
    EXPECT_EQ(state->inspect(), (AudioState{last_bands, false, false}));
    EXPECT_EQ(script->stops(), 1);
}

TEST_F(CaptureThreadTest, AFailingSizeQueryIsRetriedUntilTheStop) {
    script->keep_failing_size_query = true;
    start(log.factory());
    // More than 200 failed queries with the thread still alive show the failure is retried rather
    // than fatal.
    ASSERT_TRUE(eventually([&] { return script->size_queries() > 200; }));
    EXPECT_TRUE(state->inspect().thread_alive);
    stop();
    EXPECT_EQ(state->inspect(), (AudioState{last_bands, false, false}));

    // A single failure in a stream is skipped over.
    script = std::make_shared<Script>();
    script->format = {48000, 1, 4};
    script->add(test_support::SizeQueryFails{});
    script->add_packet(counting_bytes(0, 4096));
    start(log.factory());
    EXPECT_TRUE(eventually([&] { return log.count() == 1; }));
    stop();
}

TEST_F(CaptureThreadTest, ABrokenLockStopsTheThreadWithoutTouchingTheFlags) {
    start(log.factory());
    ASSERT_TRUE(eventually([&] { return script->size_queries() > 3; }));
    // The thread finds the lock broken on its next poll and ends; since it cannot write the state,
    // both flags stay set.
    break_lock(*state);
    join();
    EXPECT_EQ(state->inspect(), (AudioState{last_bands, true, true}));
    EXPECT_EQ(script->stops(), 0);
}

TEST_F(CaptureThreadTest, ABrokenLockAtAPublishStopsTheThreadAtOnce) {
    script->format = {48000, 1, 4};
    // Two 4096-byte chunks arrive in one packet, and the first handler call already returns false.
    script->add_packet(counting_bytes(0, 4096 * 2));
    start(log.factory(false));  // the handler finds the lock broken
    join();
    EXPECT_EQ(log.count(), 1u);  // the second chunk is not handled
    EXPECT_EQ(state->inspect(), (AudioState{last_bands, true, true}));
}

}  // namespace
}  // namespace veltra::audio
