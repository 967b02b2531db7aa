#include "audio/audio_commands.hpp"

namespace veltra::audio {

void register_audio_commands(commands::CommandDispatcher&) {}

}  // namespace veltra::audio
