#pragma once

#include <memory>

#include <QApplication>

namespace veltra::app {

// One offscreen QApplication for the host's test program. It is never
// destroyed: the web engine cannot be torn down among the static destructors.
inline QApplication& gui() {
    static int argc = 1;
    static char name[] = "veltra_app_host_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // Offscreen with no X server behind it: with DISPLAY set the offscreen
        // platform draws through GLX, and the web engine then crashes on its way out.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qunsetenv("DISPLAY");
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return std::make_unique<QApplication>(argc, argv).release();
    }();
    return *app;
}

}  // namespace veltra::app
