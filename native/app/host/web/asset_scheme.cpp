/*
 * Serves the embedded front end on the app scheme. register_app_scheme declares the scheme to the
 * web engine before the application object exists. After that, the handler answers each request
 * from the Qt resources under ":/web/". A request is served only if it is a GET, comes from the
 * handler's own origin and has a decoded path that yields an asset key. The entry page also gets
 * the content security policy injected as a meta tag, and the content type of every reply comes
 * from the key.
 */
#include "app/host/web/asset_scheme.hpp"

#include <QBuffer>
#include <QFile>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "app/core/assets.hpp"
#include "app/core/csp_meta.hpp"
#include "app/host/qt/qt_owned.hpp"

namespace veltra::app::web {
namespace {

// The key is appended directly after the trailing slash, so the key "index.html" opens
// ":/web/index.html".
constexpr char kAssetRoot[] = ":/web/";

}  // namespace

void register_app_scheme() {
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    // Secure: a secure context, like https. CORS: module scripts and fetches
    // of our own assets. No local access: the page has no business with file:.
    // The content security policy applies.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

Origin origin_of(const QUrl& url) {
    return Origin{url.scheme().toLower().toStdString(), url.host().toLower().toStdString(),
                  url.port()};
}

AssetSchemeHandler::AssetSchemeHandler(Origin own, std::string content_security_policy)
    : own_(std::move(own)), content_security_policy_(std::move(content_security_policy)) {}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    // Any method other than GET is denied outright, before its origin or path is looked at.
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // A URL from another origin is treated exactly like an unservable path: both end as
    // UrlNotFound.
    const std::optional<std::string> key =
        origin_of(url) == own_ ? asset_key(url.path(QUrl::FullyDecoded).toStdString())
                               : std::nullopt;
    if (!key) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    QFile file(QString(kAssetRoot) + QString::fromStdString(*key));
    if (!file.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    QByteArray body = file.readAll();
    // Keys carry no leading slash, so one is prepended to compare the key with the entry page's
    // path.
    if ("/" + *key == kEntryPage) {
        const std::string page = inject_csp_meta(
            std::string_view(body.constData(), static_cast<std::size_t>(body.size())),
            content_security_policy_);
        body = QByteArray(page.data(), static_cast<qsizetype>(page.size()));
    }
    // The job owns the buffer as its Qt parent, so the buffer lives as long as the reply is read.
    auto* buffer = qt::make_child<QBuffer>(job);
    buffer->setData(body);
    job->reply(QByteArray(content_type_for(*key).data(),
                          static_cast<qsizetype>(content_type_for(*key).size())),
               buffer);
}

}  // namespace veltra::app::web
