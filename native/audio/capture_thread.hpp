#pragma once
// The audio thread: reads the loopback stream packet by packet, cuts the bytes
// into chunks of 1024 frames and hands each chunk on (normally to the spectrum
// analysis, which publishes into AUDIO_STATE). It runs until it finds
// `running` false or the device fails, and reports only through the state's
// two flags.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "audio/audio_state.hpp"
#include "audio/loopback_source.hpp"

namespace veltra::audio {

inline constexpr std::size_t CHUNK_FRAMES = 1024;

// Takes one chunk; false when the thread has to stop at once (the state's lock
// is broken).
using ChunkHandler = std::function<bool(std::span<const std::byte> chunk)>;
// Made once the stream has started, from its format, for the thread of
// `generation` (see SharedAudioState::Guard::generation).
using ChunkHandlerFactory = std::function<ChunkHandler(
    const StreamFormat&, std::shared_ptr<SharedAudioState>, std::uint64_t generation)>;

// The analysis of every chunk, each result published as the state's bands
// while the capture of `generation` is still wanted: after a stop or a newer
// start the levels are dropped, so that the zeros of a stop stay.
ChunkHandler publish_spectrum(const StreamFormat& format, std::shared_ptr<SharedAudioState> state,
                              std::uint64_t generation);

// How the thread ended when it did not fail.
enum class CaptureEnd {
    Stopped,     // `running` was found false; `thread_alive` is cleared
    Superseded,  // a newer start owns the state; the flags are its own
    Broken,      // the state's lock broke; nothing could be written
};

// Set-up, loop and end of the thread that the start of `generation` created;
// an error when the device fails.
std::expected<CaptureEnd, std::string> audio_capture_thread(
    const std::shared_ptr<SharedAudioState>& state, std::uint64_t generation,
    const LoopbackOpener& open, const ChunkHandlerFactory& make_handler = publish_spectrum);

// The thread's entry: after an error both flags are cleared (unless the lock
// is broken, or a newer start owns them) and the error is dropped.
void run_audio_thread(std::shared_ptr<SharedAudioState> state, std::uint64_t generation,
                      LoopbackOpener open, ChunkHandlerFactory make_handler = publish_spectrum);

}  // namespace veltra::audio
