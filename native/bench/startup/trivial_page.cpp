// The benchmarks' yardstick: the same web engine as the host, in a window of
// the host's size, showing one line of text and nothing else. Remote
// debugging follows QTWEBENGINE_REMOTE_DEBUGGING as in any web-engine program.
//
//   --poll URL   the page also GETs URL once a second, as the host's page asks
//                the companion for its readings: the page is served from the
//                URL's origin, so the request is a plain same-origin one
//   --hidden     the window is never shown (as the host's in the tray)

#include <QApplication>
#include <QCommandLineParser>
#include <QWebEngineView>

namespace {

QString page_html(const QUrl& poll) {
    QString script;
    if (poll.isValid()) {
        script = QStringLiteral(
                     "<script>setInterval(() => fetch('%1', {cache: 'no-store'})"
                     ".then((answer) => answer.json()).catch(() => {}), 1000)</script>")
                     .arg(poll.path(QUrl::FullyEncoded));
    }
    return QStringLiteral(
               "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
               "<title>trivial</title></head><body><p>A trivial page.</p>%1"
               "</body></html>")
        .arg(script);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCommandLineParser options;
    const QCommandLineOption poll(QStringLiteral("poll"), QStringLiteral("GET this once a second"),
                                  QStringLiteral("url"));
    const QCommandLineOption hidden(QStringLiteral("hidden"), QStringLiteral("never show"));
    options.addOptions({poll, hidden});
    options.process(app);

    const QUrl poll_url(options.value(poll));
    QWebEngineView view;
    view.resize(1400, 820);
    view.setHtml(page_html(poll_url), poll_url.isValid()
                                          ? poll_url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery)
                                          : QUrl(QStringLiteral("about:blank")));
    if (!options.isSet(hidden)) {
        view.show();
    }
    return app.exec();
}
