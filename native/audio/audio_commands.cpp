#include "audio/audio_commands.hpp"

#include <chrono>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "commands/blocking_job.hpp"
#include "commands/encode.hpp"

namespace veltra::audio {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds RESTART_PAUSE{100};
constexpr int STOP_CHECKS = 101;
constexpr milliseconds STOP_CHECK_INTERVAL{10};

std::unexpected<std::string> poisoned() {
    return std::unexpected(std::string(poisoned_lock_text));
}

// Waits, without holding the lock, for the thread of `generation` to end:
// `thread_alive` cleared, or a newer start that owns the state (the old
// thread then ends without touching it). False when the 101st check still
// finds it alive; nullopt when the lock broke.
std::optional<bool> wait_for_thread_end(SharedAudioState& state, std::uint64_t generation) {
    for (int check = 1; check <= STOP_CHECKS; ++check) {
        {
            auto guard = state.lock();
            if (!guard) {
                return std::nullopt;
            }
            if (!(*guard)->thread_alive || guard->generation() != generation) {
                return true;
            }
        }
        if (check < STOP_CHECKS) {
            std::this_thread::sleep_for(STOP_CHECK_INTERVAL);
        }
    }
    return false;
}

// Steps after the state is ready for a new thread: both flags set, the thread
// created while the lock is held.
std::expected<std::string, std::string> launch(const AudioSetting& setting,
                                               const std::shared_ptr<SharedAudioState>& state,
                                               const SharedAudioState::Guard& locked) {
    locked->running = true;
    locked->thread_alive = true;
    const std::uint64_t generation = locked.begin_generation();
    auto launched = setting.launch_thread([state, generation, open = setting.open_loopback,
                                           handle = setting.handle_chunks]() mutable {
        run_audio_thread(std::move(state), generation, std::move(open), std::move(handle));
    });
    if (!launched) {
        // No thread will ever clear the flags: leave the state idle.
        locked->running = false;
        locked->thread_alive = false;
        return std::unexpected(std::string(thread_failed_text) + launched.error());
    }
    return std::string(started_text);
}

}  // namespace

std::expected<void, std::string> launch_detached_thread(std::function<void()> entry) {
    try {
        std::thread(std::move(entry)).detach();
        return {};
    } catch (const std::system_error& failure) {
        return std::unexpected(failure.what());
    }
}

std::expected<std::string, std::string> start_audio_capture(const AudioSetting& setting) {
    const std::shared_ptr<SharedAudioState> state = setting.state();
    auto guard = state->lock();
    if (!guard) {
        return poisoned();
    }
    if (!(*guard)->running) {
        return launch(setting, state, *guard);
    }
    // A capture is going on: clear both flags so that its thread ends at its
    // next check, and give it the pause to do so.
    **guard = AudioState{};
    guard.reset();
    std::this_thread::sleep_for(RESTART_PAUSE);
    auto relocked = state->lock();
    if (!relocked) {
        return poisoned();
    }
    return launch(setting, state, *relocked);
}

std::expected<std::string, std::string> stop_audio_capture(const AudioSetting& setting) {
    const std::shared_ptr<SharedAudioState> state = setting.state();
    std::uint64_t generation = 0;
    {
        auto guard = state->lock();
        if (!guard) {
            return poisoned();
        }
        if (!(*guard)->running) {
            return std::string(not_running_text);
        }
        (*guard)->running = false;
        (*guard)->bands = Bands{};
        generation = guard->generation();
    }
    const auto ended = wait_for_thread_end(*state, generation);
    if (!ended) {
        return poisoned();
    }
    if (!*ended) {
        // The thread is stuck: forget it, so that a later start or stop
        // proceeds. Should it wake, it finds the capture stopped, or a newer
        // start's generation, and ends.
        if (auto guard = state->lock(); guard && guard->generation() == generation) {
            **guard = AudioState{};
        }
    }
    return std::string(stopped_text);
}

std::expected<Bands, std::string> get_audio_spectrum(const AudioSetting& setting) {
    const std::shared_ptr<SharedAudioState> state = setting.state();
    auto guard = state->lock();
    if (!guard) {
        return poisoned();
    }
    return (*guard)->bands;
}

void register_audio_commands(commands::CommandDispatcher& dispatcher) {
    register_audio_commands(dispatcher, AudioSetting{});
}

void register_audio_commands(commands::CommandDispatcher& dispatcher, AudioSetting setting) {
    using commands::Arguments;
    using commands::CallContext;
    using commands::Responder;

    const auto shared = std::make_shared<const AudioSetting>(std::move(setting));
    commands::TaskRunner* runner = &dispatcher.runner();
    // Start and stop sleep: they wait on the blocking pool, not on a worker.
    const auto blocking = [shared, runner](std::string job_name, auto body) {
        return [shared, runner, job_name = std::move(job_name), body](Arguments, CallContext,
                                                                      Responder responder) {
            commands::answer_from_blocking_job<std::string>(
                *runner, job_name, [shared, body] { return body(*shared); }, std::move(responder));
        };
    };
    dispatcher.register_async("start_audio_capture",
                              blocking("启动音频捕获", &start_audio_capture));
    dispatcher.register_async("stop_audio_capture", blocking("停止音频捕获", &stop_audio_capture));
    dispatcher.register_async(
        "get_audio_spectrum", [shared](Arguments, CallContext, Responder responder) {
            responder.send(commands::encode_result(get_audio_spectrum(*shared)));
        });
}

}  // namespace veltra::audio
