/*
 * Keeps a window's page under the navigation policy. Every navigation request goes through decide,
 * and so does every new window the page asks for. decide asks navigation_action to follow, open
 * externally or refuse, and passes a one-line record to the rules' note when one is set. It opens
 * the system handler only when interception is on. No real window is ever created: createWindow
 * returns a hidden catcher page. The catcher passes the first address it would load to the
 * opener's decide as a main-frame NewWindow navigation and then deletes itself.
 */
#include "app/host/web/host_page.hpp"

#include <QDesktopServices>
#include <QTimer>

#include "app/host/qt/qt_owned.hpp"
#include "app/host/web/asset_scheme.hpp"

namespace veltra::app::web {
namespace {

// Ten seconds, after which a catcher that never received an address deletes itself.
constexpr int kCatcherLifetimeMs = 10000;

// Stands in for the window a link asks for: it never shows anything, only
// takes the first address the new window would load and lets the host page
// decide about it.
class NewWindowCatcher final : public QWebEnginePage {
  public:
    NewWindowCatcher(QWebEngineProfile* profile, const HostPage& opener)
        : QWebEnginePage(profile), opener_(opener) {
        // Given up if no address ever comes.
        QTimer::singleShot(kCatcherLifetimeMs, this, &QObject::deleteLater);
    }

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (!decided_) {
            // Only the first address is decided; later requests from the same catcher are refused
            // without being reported.
            decided_ = true;
            opener_.decide(NavigationKind::NewWindow, true, url);
            deleteLater();
        }
        // Always false: the catcher never loads anything itself.
        return false;
    }

  private:
    const HostPage& opener_;
    bool decided_ = false;
};

const char* kind_name(NavigationKind kind) {
    switch (kind) {
        case NavigationKind::LinkClick:
            return "link";
        case NavigationKind::NewWindow:
            return "new-window";
        case NavigationKind::Other:
            return "other";
    }
    return "?";
}

const char* action_name(NavigationAction action) {
    switch (action) {
        case NavigationAction::Follow:
            return "follow";
        case NavigationAction::OpenExternally:
            return "open-externally";
        case NavigationAction::Refuse:
            return "refuse";
    }
    return "?";
}

}  // namespace

HostPage::HostPage(QWebEngineProfile* profile, LinkRules rules, QObject* parent)
    : QWebEnginePage(profile, parent), rules_(std::move(rules)) {}

bool HostPage::decide(NavigationKind kind, bool main_frame, const QUrl& url) const {
    const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
    const NavigationAction action =
        navigation_action({kind, main_frame, origin_of(url), text}, rules_.own, rules_.open_scope);
    if (rules_.note) {
        // A sub-frame gets the word "frame", e.g. "navigation link frame <url> refuse"; a
        // main-frame navigation has a single space instead.
        rules_.note(std::string("navigation ") + kind_name(kind) + (main_frame ? " " : " frame ") +
                    text + " " + action_name(action));
    }
    switch (action) {
        case NavigationAction::Follow:
            return true;
        case NavigationAction::OpenExternally:
            // With interception off, OpenExternally ends exactly like Refuse: the page stays and
            // nothing opens.
            if (rules_.intercept_links) {
                QDesktopServices::openUrl(url);
            }
            return false;
        case NavigationAction::Refuse:
            return false;
    }
    return false;
}

bool HostPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) {
    const NavigationKind kind =
        type == NavigationTypeLinkClicked ? NavigationKind::LinkClick : NavigationKind::Other;
    return decide(kind, main_frame, url);
}

QWebEnginePage* HostPage::createWindow(WebWindowType) {
    // The catcher is this page's Qt child, so it is deleted with the page if its timer or decision
    // has not deleted it first.
    return qt::make_child<NewWindowCatcher>(this, profile(), *this);
}

}  // namespace veltra::app::web
