/*
 * Registers log_from_frontend as a synchronous command. It reads level, message and an optional
 * target from the arguments and passes them on.
 */
#include "logger/logger_commands.hpp"

#include <optional>
#include <string>

#include "logger/frontend_log.hpp"

namespace veltra::logger {

void register_logger_commands(commands::CommandDispatcher& dispatcher) {
    dispatcher.register_sync("log_from_frontend",
                             [](const commands::Arguments& args,
                                const commands::CallContext&) -> commands::CommandAnswer {
                                 log_from_frontend(args.get<std::string>("level"),
                                                   args.get<std::string>("message"),
                                                   args.get<std::optional<std::string>>("target"));
                                 // The answer is the text null whatever the level, including
                                 // levels that write nothing.
                                 return std::string{"null"};
                             });
}

}  // namespace veltra::logger
