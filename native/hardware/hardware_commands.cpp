/*
 * Registers get_static_hardware_info as a synchronous command; it ignores its arguments and call
 * context, queries the hardware source, and returns the encoded facts. The one-argument overload
 * uses the system's source.
 */
#include "hardware/hardware_commands.hpp"

#include "commands/encode.hpp"
#include "hardware/inventory.hpp"

namespace veltra::hardware {

void register_hardware_commands(commands::CommandDispatcher& dispatcher) {
    register_hardware_commands(dispatcher, system_hardware_source());
}

void register_hardware_commands(commands::CommandDispatcher& dispatcher, HardwareSource& source) {
    dispatcher.register_sync("get_static_hardware_info",
                             [&source](const commands::Arguments&, const commands::CallContext&) {
                                 return commands::encode_result(get_static_hardware_info(source));
                             });
}

}  // namespace veltra::hardware
