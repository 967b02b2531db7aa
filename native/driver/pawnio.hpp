#pragma once
// Making sure the PawnIO kernel driver is present: the check, the elevated
// silent install, the start-up step that installs in the background, and the
// driver line of the system-information log. Log records go to the target
// qorv_client_lib::driver.

#include <expected>
#include <functional>
#include <string>

#include "platform/app_handle.hpp"

namespace veltra::driver {

inline constexpr const char* install_succeeded_text = "驱动安装成功";

// The platform's way to find and install the driver.
class DriverChore {
  public:
    virtual ~DriverChore() = default;
    // True when the driver is there; never fails (a failed test counts as absent).
    virtual bool check_pawnio_driver() = 0;
    // Runs the installer from the resource folder and waits for it: the
    // success text "驱动安装成功" or an error text.
    virtual std::expected<std::string, std::string> install_pawnio_driver(
        const platform::AppHandle& app) = 0;
};

// The chore of the platform the program was built for.
DriverChore& system_driver_chore();

// Runs `job` on a thread of its own that nobody joins; an error text when no
// thread can be started.
using ThreadStarter = std::function<std::expected<void, std::string>(std::function<void()> job)>;
std::expected<void, std::string> start_detached_thread(std::function<void()> job);

// The start-up step: checks, and when the driver is missing logs a warning
// and installs on a new thread (with a copy of what it needs of `app`), so
// that start-up goes on at once. Every failure is only logged.
void check_and_install_driver(DriverChore& chore, const platform::AppHandle& app,
                              const ThreadStarter& start_thread = start_detached_thread);

// The body of that thread: install, then check again; failures are logged.
void driver_install_thread(DriverChore& chore, const platform::AppHandle& app);

// Checks once more and warns "PawnIO驱动: 未安装" when the driver is missing.
void log_driver_status(DriverChore& chore);

}  // namespace veltra::driver
