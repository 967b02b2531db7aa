/*
 * Installs a Qt message handler that maps each Qt message type to a log level and writes the
 * message under the toolkit target plus its category. It also echoes the message to standard error
 * while the echo flag is set.
 */
#include "app/host/framework/qt_messages.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include <QString>
#include <QtGlobal>

#include "logger/log.hpp"

namespace veltra::app::framework {
namespace {

std::atomic<bool> echo_messages{false};

log::Level level_of(QtMsgType type) {
    switch (type) {
        case QtDebugMsg:
            return log::Level::Debug;
        case QtInfoMsg:
            return log::Level::Info;
        case QtWarningMsg:
            return log::Level::Warn;
        case QtCriticalMsg:
        case QtFatalMsg:
            return log::Level::Error;
    }
    // Reached only for a type value outside the enum; such messages are logged as warnings.
    return log::Level::Warn;
}

void handle_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    std::string target(log::TOOLKIT_TARGET);
    // Messages in the "default" category keep the bare toolkit target; a category "qt.network"
    // gives TOOLKIT_TARGET followed by "::qt.network".
    if (context.category != nullptr && std::strcmp(context.category, "default") != 0) {
        target += "::";
        target += context.category;
    }
    const QByteArray message = text.toUtf8();
    const std::string_view view(message.constData(), static_cast<std::size_t>(message.size()));
    log::write(level_of(type), target, std::nullopt, view);
    if (echo_messages.load(std::memory_order_relaxed)) {
        std::fprintf(stderr, "[%s] %s\n", target.c_str(), message.constData());
    }
}

}  // namespace

void route_qt_messages_into_log(bool echo) {
    echo_messages.store(echo, std::memory_order_relaxed);
    // The flag is stored before the handler is installed, so the first message already sees it.
    qInstallMessageHandler(&handle_message);
}

}  // namespace veltra::app::framework
