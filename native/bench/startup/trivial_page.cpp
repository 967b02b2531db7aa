// The benchmarks' yardstick: the same web engine as the host, in a window of
// the host's size, showing one line of text and nothing else. Remote
// debugging follows QTWEBENGINE_REMOTE_DEBUGGING as in any web-engine program.

#include <QApplication>
#include <QWebEngineView>

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWebEngineView view;
    view.resize(1400, 820);
    view.setHtml(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                                "<title>trivial</title></head><body><p>A trivial page.</p>"
                                "</body></html>"),
                 QUrl(QStringLiteral("about:blank")));
    view.show();
    return app.exec();
}
