#pragma once
// The composition of the command bodies: every module's bodies registered on
// one dispatcher. The host and the `invoke` client both call it.

#include "commands/dispatcher.hpp"

namespace veltra::command_set {

void register_all_commands(commands::CommandDispatcher& dispatcher);

}  // namespace veltra::command_set
