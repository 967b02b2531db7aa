/*
 * Returns the build target's driver chore, a function-local static built on the first call, so
 * every call yields the same object.
 */
#include "driver/pawnio.hpp"

#ifdef _WIN32
#include "driver/windows_pawnio.hpp"
#include "platform/process_runner.hpp"
#else
#include "driver/linux/no_driver_chore.hpp"
#endif

namespace veltra::driver {

DriverChore& system_driver_chore() {
#ifdef _WIN32
    static WindowsPawnioChore chore(platform::system_process_runner(), file_exists_on_disk);
#else
    static NoDriverChore chore;
#endif
    return chore;
}

}  // namespace veltra::driver
