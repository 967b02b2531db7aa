/*
 * Chooses the process-wide hardware source at compile time: on Windows a wmic-based one driven by
 * the system process runner, elsewhere one that reads the tree below "/".
 */
#include "hardware/hardware_source.hpp"
#include "platform/cpu_cores.hpp"
#include "platform/process_runner.hpp"

#ifdef _WIN32
#include "hardware/wmic_source.hpp"
#else
#include "hardware/linux/sysfs_source.hpp"
#endif

namespace veltra::hardware {

HardwareSource& system_hardware_source() {
#ifdef _WIN32
    // A function-local static: it is built on the first call, with thread-safe initialisation, and
    // shared by every later caller.
    static WmicHardwareSource source(platform::system_process_runner(),
                                     [] { return platform::physical_core_count(); });
#else
    static SysfsHardwareSource source("/");
#endif
    return source;
}

}  // namespace veltra::hardware
