/*
 * Chooses the HID library at start-up. A non-empty simulator variable selects the simulated device
 * set, built from that value and given the log path when the log variable is also set. Otherwise
 * hidapi is opened.
 */
#include <cstdlib>

#include "hid/hid_library.hpp"
#include "hid/hidapi_library.hpp"
#include "hid/simulated_library.hpp"

namespace veltra::hid {
namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is exported but empty counts as unset, so it still selects hidapi.
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace

HidResult<std::shared_ptr<HidLibrary>> open_default_hid_library() {
    if (const auto description = environment(kSimulatorVariable)) {
        std::optional<std::filesystem::path> log;
        if (const auto log_file = environment(kSimulatorLogVariable)) {
            log = *log_file;
        }
        return std::make_shared<SimulatedHidLibrary>(*description, log);
    }
    return open_hidapi_library();
}

}  // namespace veltra::hid
