#pragma once
// The companion service: starting it hidden at start-up, telling whether it
// runs, and ending it when the application exits.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_handle.hpp"
#include "platform/process_runner.hpp"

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
// looked for.
std::expected<std::string, std::string> start_python_script(const platform::AppHandle& app,
                                                            platform::ProcessRunner& runner);

// Whether the companion runs: on Windows `tasklist` filtered on its image
// name lists it; elsewhere a process in /proc runs its file.
bool is_companion_running(platform::ProcessRunner& runner);

// The two ways, the first usable on any platform.
bool companion_listed_by_tasklist(platform::ProcessRunner& runner);
#ifndef _WIN32
// A process below `proc` (normally "/proc") whose program, by its command
// line, is the companion's file. Ended processes not yet reaped do not count.
bool companion_running_in_proc(const std::filesystem::path& proc);

// The processes below `proc` whose program, by its command line, is a file
// named `file_name`; with `uid`, only those whose real user is `uid`.
std::vector<platform::ProcessId> processes_running_file(const std::filesystem::path& proc,
                                                        std::string_view file_name,
                                                        std::optional<unsigned> uid);

// Ends (SIGKILL) every process of the user `uid` that runs a file named
// `file_name`, as taskkill /F /IM does by image name, and waits a moment for
// them to be gone. Answers the ids it signalled.
std::vector<platform::ProcessId> end_processes_running_file(std::string_view file_name,
                                                            unsigned uid);
#endif

// Whoever starts the companion records it here, so that the exit can end it
// on platforms that end processes by id.
void remember_started_companion(platform::ProcessId pid);

// Ends the companion, waits for that, and ignores whether it worked. On
// Windows every process of the companion's image is ended through
// `cmd /c taskkill /F /IM ...`; elsewhere the processes recorded above, then
// every other process of this user that runs the companion's file (one left
// behind by an earlier run).
void kill_companion(platform::ProcessRunner& runner);

// The two ways, each usable on any platform.
void kill_companion_by_image_name(platform::ProcessRunner& runner);
void kill_started_companions(platform::ProcessRunner& runner);

}  // namespace veltra::shell
