/*
 * Turns the outcomes of the platform's autostart adapter into the text answers of the three
 * autostart commands. system_autostart builds one function-local adapter for the build platform on
 * first use: the scheduled-task one on Windows, the XDG one elsewhere. enable_autostart and
 * disable_autostart choose an error prefix by the failure's step. check_autostart uses one prefix
 * for every step.
 */
#include "shell/autostart.hpp"

#include "platform/folders.hpp"
#include "platform/process_runner.hpp"
#include "shell/schtasks_autostart.hpp"
#ifndef _WIN32
#include "shell/linux/xdg_autostart.hpp"
#endif

namespace veltra::shell {

namespace {

using Step = AutostartFailure::Step;

std::string failure_text(const AutostartFailure& failure, std::string_view cannot_start,
                         std::string_view refused) {
    // A missing executable path gets the same fixed prefix in both operations. Start and Refused
    // failures take the two prefixes the caller passes in.
    if (failure.step == Step::ExecutablePath) {
        return "获取程序路径失败: " + failure.cause;
    }
    const std::string_view prefix = failure.step == Step::Start ? cannot_start : refused;
    return std::string(prefix) + failure.cause;
}

}  // namespace

Autostart& system_autostart() {
#ifdef _WIN32
    static SchtasksAutostart autostart(platform::system_process_runner(),
                                       platform::system_folders());
#else
    static XdgAutostart autostart(platform::system_folders());
#endif
    return autostart;
}

std::expected<std::string, std::string> enable_autostart(Autostart& autostart) {
    if (auto enabled = autostart.enable(); !enabled) {
        return std::unexpected(
            failure_text(enabled.error(), "创建计划任务失败: ", "启用开机自启失败: "));
    }
    return "开机自启（管理员）已启用";
}

std::expected<std::string, std::string> disable_autostart(Autostart& autostart) {
    if (auto disabled = autostart.disable(); !disabled) {
        return std::unexpected(
            failure_text(disabled.error(), "删除计划任务失败: ", "禁用开机自启失败: "));
    }
    return "开机自启已禁用";
}

std::expected<bool, std::string> check_autostart(Autostart& autostart) {
    auto enabled = autostart.is_enabled();
    if (!enabled) {
        return std::unexpected("检查计划任务失败: " + enabled.error().cause);
    }
    return *enabled;
}

}  // namespace veltra::shell
