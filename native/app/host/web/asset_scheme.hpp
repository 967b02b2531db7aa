#pragma once
// The application's own origin, app://localhost: the embedded front end,
// served from the Qt resources under ":/web".

#include <string>

#include <QWebEngineUrlSchemeHandler>

#include "app/core/navigation_policy.hpp"

class QUrl;

namespace veltra::app::web {

inline constexpr char kScheme[] = "app";

// Must run before the QApplication exists.
void register_app_scheme();

// The origin of `url` in the terms of the navigation policy.
Origin origin_of(const QUrl& url);

class AssetSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
  public:
    AssetSchemeHandler(Origin own, std::string content_security_policy);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

  private:
    Origin own_;
    std::string content_security_policy_;
};

}  // namespace veltra::app::web
