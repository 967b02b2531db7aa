#pragma once
// What the web engine must find in the environment before the QApplication
// exists.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::app::framework {

inline constexpr char kRemoteDebugPortVariable[] = "VELTRAMONDE_REMOTE_DEBUG_PORT";
inline constexpr char kResourceDirVariable[] = "VELTRAMONDE_RESOURCE_DIR";
inline constexpr char kTestHooksVariable[] = "VELTRAMONDE_TEST_HOOKS";
inline constexpr char kEngineFlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";

// "127.0.0.1:<port>" for a port number 1..65535, nothing otherwise.
std::optional<std::string> remote_debugging_address(std::string_view port);

// When the user has set QTWEBENGINE_CHROMIUM_FLAGS, the switches that keep a
// hidden page's timers at their pace are merged into it (see
// web_engine_command_line for the other case); remote debugging on the
// loopback address when VELTRAMONDE_REMOTE_DEBUG_PORT asks for it; the sandbox
// off when running as root (the web engine does not start otherwise), unless
// QTWEBENGINE_DISABLE_SANDBOX is set already.
void prepare_web_engine_environment();

// The command line for the QApplication: while QTWEBENGINE_CHROMIUM_FLAGS is
// not set, the engine reads its switches from the command line, and the
// switches that keep a hidden page at its pace are added there.
std::vector<std::string> web_engine_command_line(int argc, char** argv);

}  // namespace veltra::app::framework
