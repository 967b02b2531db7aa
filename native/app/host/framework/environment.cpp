/*
 * Prepares the environment and command line that the web engine reads when the QApplication is
 * made. The switches that keep hidden pages at pace go into QTWEBENGINE_CHROMIUM_FLAGS when the
 * user set it, else onto the command line, never both.
 */
#include "app/host/framework/environment.hpp"

#include <charconv>
#include <cstdio>

#include <QByteArray>
#include <QtGlobal>

#include "app/core/engine_flags.hpp"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace veltra::app::framework {

std::optional<std::string> remote_debugging_address(std::string_view port) {
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    // The end pointer must reach the string's end, so "92x2" is refused, as are "", 0 and anything
    // above 65535, such as "70000".
    if (port.empty() || error != std::errc{} || end != port.data() + port.size() || number == 0 ||
        number > 65535) {
        return std::nullopt;
    }
    return "127.0.0.1:" + std::to_string(number);
}

void prepare_web_engine_environment() {
    if (qEnvironmentVariableIsSet(kEngineFlagsVariable)) {
        // The user's own flags are kept and the switches merged in, since the engine then reads
        // its switches from this variable.
        const std::string user_flags = qgetenv(kEngineFlagsVariable).toStdString();
        qputenv(kEngineFlagsVariable, QByteArray::fromStdString(merge_engine_flags(
                                          user_flags, kKeepPaceWhenHiddenSwitches)));
    }
    if (qEnvironmentVariableIsSet(kRemoteDebugPortVariable)) {
        const QByteArray port = qgetenv(kRemoteDebugPortVariable);
        if (const auto address = remote_debugging_address(port.toStdString())) {
            qputenv("QTWEBENGINE_REMOTE_DEBUGGING", QByteArray::fromStdString(*address));
        } else {
            std::fprintf(stderr, "%s is not a port number (1-65535): remote debugging stays off\n",
                         kRemoteDebugPortVariable);
        }
    }
#if !defined(_WIN32)
    // The effective user id is 0 for root; a value the user already set is left as it is.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
#endif
}

std::vector<std::string> web_engine_command_line(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    // With the variable set, prepare_web_engine_environment has already merged the switches there,
    // so the arguments pass through unchanged.
    if (qEnvironmentVariableIsSet(kEngineFlagsVariable)) {
        return arguments;
    }
    return merge_engine_arguments(arguments, kKeepPaceWhenHiddenSwitches);
}

}  // namespace veltra::app::framework
