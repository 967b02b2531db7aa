#pragma once
// PawnIO is a Windows kernel driver. On Linux the companion reads its sensors
// through the kernel's own interfaces (hwmon in sysfs), so there is nothing
// to install: the check answers true (present, as far as this system needs
// it) and the install answers "驱动安装成功" without running anything. So
// start-up starts no install thread and the system-information log has no
// driver line.

#include "driver/pawnio.hpp"

namespace veltra::driver {

class NoDriverChore final : public DriverChore {
  public:
    bool check_pawnio_driver() override { return true; }
    std::expected<std::string, std::string> install_pawnio_driver(
        const platform::AppHandle&) override {
        return std::string(install_succeeded_text);
    }
};

}  // namespace veltra::driver
