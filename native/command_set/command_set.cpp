/*
 * Registers every module's command bodies on the given dispatcher, one module registration
 * function after another. It adds no bodies of its own, so a command exists only if its module's
 * function registers it.
 */
#include "command_set/command_set.hpp"

#include "audio/audio_commands.hpp"
#include "capture/capture_commands.hpp"
#include "driver/driver_commands.hpp"
#include "gif_parser/gif_parser_commands.hpp"
#include "hardware/hardware_commands.hpp"
#include "hid/hid_commands.hpp"
#include "logger/logger_commands.hpp"
#include "shell/shell_commands.hpp"

namespace veltra::command_set {

void register_all_commands(commands::CommandDispatcher& dispatcher) {
    logger::register_logger_commands(dispatcher);
    shell::register_shell_commands(dispatcher);
    hid::register_hid_commands(dispatcher);
    hardware::register_hardware_commands(dispatcher);
    driver::register_driver_commands(dispatcher);
    capture::register_capture_commands(dispatcher);
    audio::register_audio_commands(dispatcher);
    gif_parser::register_gif_parser_commands(dispatcher);
}

}  // namespace veltra::command_set
