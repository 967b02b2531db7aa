#pragma once
// The bodies of `start_audio_capture`, `stop_audio_capture` and `get_audio_spectrum`.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "audio/audio_state.hpp"
#include "audio/capture_thread.hpp"
#include "audio/loopback_source.hpp"
#include "commands/dispatcher.hpp"

namespace veltra::audio {

inline constexpr std::string_view started_text = "音频捕获已启动";
inline constexpr std::string_view stopped_text = "音频捕获已停止";
inline constexpr std::string_view not_running_text = "音频捕获未运行";
// Prefix of start's answer when no thread could be created.
inline constexpr std::string_view thread_failed_text = "创建音频线程失败: ";

// Starts `entry` on a new detached thread; the error is the system's cause.
using ThreadLauncher = std::function<std::expected<void, std::string>(std::function<void()> entry)>;

std::expected<void, std::string> launch_detached_thread(std::function<void()> entry);

struct AudioSetting {
    // The state, created by its first call.
    std::function<std::shared_ptr<SharedAudioState>()> state = AUDIO_STATE;
    LoopbackOpener open_loopback = system_loopback();
    ThreadLauncher launch_thread = launch_detached_thread;
    ChunkHandlerFactory handle_chunks = publish_spectrum;
};

// The three bodies, each one blocking operation (start sleeps up to 100 ms,
// stop waits up to about one second for the thread).
std::expected<std::string, std::string> start_audio_capture(const AudioSetting& setting);
std::expected<std::string, std::string> stop_audio_capture(const AudioSetting& setting);
std::expected<Bands, std::string> get_audio_spectrum(const AudioSetting& setting);

// On the process-wide `AUDIO_STATE()` and the system's loopback capture.
void register_audio_commands(commands::CommandDispatcher& dispatcher);

void register_audio_commands(commands::CommandDispatcher& dispatcher, AudioSetting setting);

}  // namespace veltra::audio
