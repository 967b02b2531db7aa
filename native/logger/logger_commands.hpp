#pragma once
// The logger's command bodies: `log_from_frontend`.

#include "commands/dispatcher.hpp"

namespace veltra::logger {

void register_logger_commands(commands::CommandDispatcher& dispatcher);

}  // namespace veltra::logger
