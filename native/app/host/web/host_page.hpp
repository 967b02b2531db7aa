#pragma once
// The page of a window: it stays on the application's origin; links to
// elsewhere are handed to the system's handler when the opener allows them.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QWebEnginePage>

#include "app/core/navigation_policy.hpp"

namespace veltra::app::web {

struct LinkRules {
    Origin own;
    std::vector<std::string> open_scope;
    bool intercept_links = true;  // off: links to elsewhere are only refused
    // Told every decision as one line ("navigation <kind> <url> <action>").
    std::function<void(std::string_view)> note;
};

class HostPage final : public QWebEnginePage {
    Q_OBJECT
  public:
    HostPage(QWebEngineProfile* profile, LinkRules rules, QObject* parent);

    // Applies the rules to one navigation; opens the system's handler when
    // they say so. True when the page itself may follow it.
    bool decide(NavigationKind kind, bool main_frame, const QUrl& url) const;

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

  private:
    LinkRules rules_;
};

}  // namespace veltra::app::web
