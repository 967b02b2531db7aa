/*
 * Drives the Windows Task Scheduler through the `schtasks` tool via the injected process runner.
 * Enable creates a logon task that runs the quoted executable path for the current user, disable
 * deletes the task, and is_enabled queries it. A tool that cannot start is reported as a Start
 * failure. A tool that exits nonzero is reported as Refused, with its stderr as the failure text.
 */
#include "shell/schtasks_autostart.hpp"

#include "shell/file_system.hpp"

namespace veltra::shell {

namespace {

using Step = AutostartFailure::Step;

// An absent or empty name from the folders port falls back to the literal "unknown", so /ru always
// gets a non-empty value.
std::string current_user(const platform::Folders& folders) {
    std::optional<std::string> name = folders.user_name();
    if (!name || name->empty()) {
        return "unknown";
    }
    return *name;
}

}  // namespace

AutostartOutcome<void> SchtasksAutostart::run_schtasks(std::vector<std::string> arguments) {
    platform::RunResult result = runner_.run("schtasks", arguments);
    if (!result) {
        return std::unexpected(AutostartFailure{Step::Start, result.error()});
    }
    // A nonzero exit counts as a refusal whatever stdout holds; only stderr becomes the failure
    // text.
    if (result->exit_code != 0) {
        return std::unexpected(AutostartFailure{Step::Refused, result->stderr_text()});
    }
    return {};
}

AutostartOutcome<void> SchtasksAutostart::enable() {
    const std::optional<std::filesystem::path> executable = folders_.executable_path();
    if (!executable) {
        return std::unexpected(AutostartFailure{Step::ExecutablePath, no_executable_path_text});
    }
    const std::string name(autostart_name);
    return run_schtasks({"/create", "/tn", name, "/tr", "\"" + path_text(*executable) + "\"", "/sc",
                         "onlogon", "/ru", current_user(folders_), "/rl", "HIGHEST", "/it", "/f"});
}

AutostartOutcome<void> SchtasksAutostart::disable() {
    return run_schtasks({"/delete", "/tn", std::string(autostart_name), "/f"});
}

AutostartOutcome<bool> SchtasksAutostart::is_enabled() {
    platform::RunResult result =
        runner_.run("schtasks", {"/query", "/tn", std::string(autostart_name)});
    if (!result) {
        return std::unexpected(AutostartFailure{Step::Start, result.error()});
    }
    // Any nonzero exit, whatever the output, means there is no task rather than a failure; only a
    // tool that cannot start is an error here.
    return result->exit_code == 0;
}

}  // namespace veltra::shell
