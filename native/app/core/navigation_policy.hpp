#pragma once
// Where the web view may go: it stays on the application's own origin; links
// to elsewhere go to the system's handler when the opener's scope allows them.

#include <string>
#include <string_view>
#include <vector>

namespace veltra::app {

struct Origin {
    std::string scheme;  // lower case
    std::string host;    // lower case, empty for opaque origins (mailto:, tel:)
    int port = -1;       // -1: the scheme's default
    friend bool operator==(const Origin&, const Origin&) = default;
};

enum class NavigationKind {
    LinkClick,  // a click on a link in the page
    NewWindow,  // target "_blank", a Ctrl or Shift click, window.open
    Other,      // loads, reloads, redirects, forms, script navigations
};

enum class NavigationAction { Follow, OpenExternally, Refuse };

struct Navigation {
    NavigationKind kind;
    bool main_frame;
    Origin target;
    std::string_view target_url;
};

// `own` is the origin the front end is served from; `open_scope` the opener's
// URL patterns. The page never leaves `own` and opens no second window.
NavigationAction navigation_action(const Navigation& navigation, const Origin& own,
                                   const std::vector<std::string>& open_scope);

// The origin of "scheme://host[:port]", as the asset origin is configured.
Origin parse_origin(std::string_view origin);

}  // namespace veltra::app
