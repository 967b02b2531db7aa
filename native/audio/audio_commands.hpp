#pragma once
// The bodies of `start_audio_capture`, `stop_audio_capture` and `get_audio_spectrum`.

#include "commands/dispatcher.hpp"

namespace veltra::audio {

void register_audio_commands(commands::CommandDispatcher& dispatcher);

}  // namespace veltra::audio
