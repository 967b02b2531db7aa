/*
 * Registers the two driver commands on a dispatcher as synchronous handlers that forward to a
 * driver chore; the one-argument form uses the platform's chore. The check answers the encoded
 * bool. The install passes the caller's application handle and turns the chore's success or error
 * text into the answer.
 */
#include "driver/driver_commands.hpp"

#include "commands/encode.hpp"

namespace veltra::driver {

void register_driver_commands(commands::CommandDispatcher& dispatcher) {
    register_driver_commands(dispatcher, system_driver_chore());
}

void register_driver_commands(commands::CommandDispatcher& dispatcher, DriverChore& chore) {
    dispatcher.register_sync(
        "check_pawnio_driver", [&chore](const commands::Arguments&, const commands::CallContext&) {
            return commands::CommandAnswer(commands::encode(chore.check_pawnio_driver()));
        });
    dispatcher.register_sync("install_pawnio_driver", [&chore](const commands::Arguments&,
                                                               const commands::CallContext& call) {
        // The install uses the calling window's application handle, so that handle's resource
        // folder decides where the installer is looked for.
        return commands::encode_result(chore.install_pawnio_driver(*call.app));
    });
}

}  // namespace veltra::driver
