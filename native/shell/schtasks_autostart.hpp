#pragma once
// Autostart as a Windows Task Scheduler task, managed with `schtasks`: at
// logon, for the current user, with the highest run level.

#include "platform/folders.hpp"
#include "platform/process_runner.hpp"
#include "shell/autostart.hpp"

namespace veltra::shell {

class SchtasksAutostart final : public Autostart {
  public:
    SchtasksAutostart(platform::ProcessRunner& runner, const platform::Folders& folders)
        : runner_(runner), folders_(folders) {}

    // One `schtasks /create ... /f`: "/f" replaces an existing task in place,
    // so a creation that the Task Scheduler refuses leaves the old task intact.
    AutostartOutcome<void> enable() override;
    AutostartOutcome<void> disable() override;
    AutostartOutcome<bool> is_enabled() override;

  private:
    AutostartOutcome<void> run_schtasks(std::vector<std::string> arguments);

    platform::ProcessRunner& runner_;
    const platform::Folders& folders_;
};

}  // namespace veltra::shell
