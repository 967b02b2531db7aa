#pragma once
// The companion service: starting it hidden at start-up, telling whether it
// runs, and ending it when the application exits.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/app_handle.hpp"
#include "platform/process_runner.hpp"
#include "platform/process_table.hpp"

namespace veltra::shell {

inline constexpr std::string_view companion_image_name = "RirerozoRezoduvAduriva.exe";

// The companion's file in the folder `resources` of the resource folder.
#ifdef _WIN32
inline constexpr std::string_view companion_file_name = companion_image_name;
#else
inline constexpr std::string_view companion_file_name = "RirerozoRezoduvAduriva";
#endif

// <resource folder>/resources/<companion file>; the current folder stands in
// for an unresolved resource folder (nothing when that fails too).
std::filesystem::path companion_path(const platform::AppHandle& app);

// Starts the companion without arguments, without a window and without
// waiting, its output discarded, and records it for the exit. Answers
// "脚本已成功启动", or (also logged) "找不到可执行文件: <path>" or
// "无法启动脚本: <cause> (路径: <path>)". A copy that runs already is not
// looked for. When it ends before the exit ends it (a taken port, a crash),
// "脚本已退出: exit code N" or "脚本已退出: signal N" is logged once.
std::expected<std::string, std::string> start_python_script(const platform::AppHandle& app,
                                                            platform::ProcessRunner& runner);

// Whether the companion runs: on Windows `tasklist` filtered on its image
// name lists it; elsewhere a process in the system's process table runs its
// file.
bool is_companion_running(platform::ProcessRunner& runner);

// The two ways, each usable on any platform.
bool companion_listed_by_tasklist(platform::ProcessRunner& runner);
bool companion_running_in(const platform::ProcessTable& table);

// Whoever starts the companion records it here, so that the exit can end it
// on platforms that end processes by id.
void remember_started_companion(platform::ProcessId pid);

// Ends the companion, waits for that, and ignores whether it worked: first
// the processes recorded above, through the runner (so their ends are not
// logged as errors), then every other one (left behind by an earlier run): on
// Windows every process of the companion's image through
// `cmd /c taskkill /F /IM ...`, elsewhere every process of this user that
// runs the companion's file.
void kill_companion(platform::ProcessRunner& runner);

// The two ways, each usable on any platform.
void kill_companion_by_image_name(platform::ProcessRunner& runner);
void kill_started_companions(platform::ProcessRunner& runner);

}  // namespace veltra::shell
