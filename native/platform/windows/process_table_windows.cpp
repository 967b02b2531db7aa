// Windows keeps no process table that a program reads: the companion is found
// with `tasklist` and ended with `taskkill`, through the process runner.

#include "platform/process_table.hpp"

namespace veltra::platform {

ProcessTable* system_process_table() {
    return nullptr;
}

}  // namespace veltra::platform
