#pragma once
// What the web engine must find in the environment before the QApplication
// exists.

#include <optional>
#include <string>
#include <string_view>

namespace veltra::app::framework {

inline constexpr char kRemoteDebugPortVariable[] = "VELTRAMONDE_REMOTE_DEBUG_PORT";
inline constexpr char kResourceDirVariable[] = "VELTRAMONDE_RESOURCE_DIR";
inline constexpr char kTestHooksVariable[] = "VELTRAMONDE_TEST_HOOKS";

// "127.0.0.1:<port>" for a port number 1..65535, nothing otherwise.
std::optional<std::string> remote_debugging_address(std::string_view port);

// Remote debugging on the loopback address when VELTRAMONDE_REMOTE_DEBUG_PORT
// asks for it; the sandbox off when running as root (the web engine does not
// start otherwise), unless QTWEBENGINE_DISABLE_SANDBOX is set already.
void prepare_web_engine_environment();

}  // namespace veltra::app::framework
