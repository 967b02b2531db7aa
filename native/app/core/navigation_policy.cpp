#include "app/core/navigation_policy.hpp"

#include <charconv>

#include "app/context/app_context.hpp"

namespace veltra::app {
namespace {

NavigationAction outside_link(const Navigation& navigation,
                              const std::vector<std::string>& open_scope) {
    // matches_url_scope decides from the URL text alone; the origin plays no part here.
    return matches_url_scope(open_scope, navigation.target_url) ? NavigationAction::OpenExternally
                                                                : NavigationAction::Refuse;
}

}  // namespace

NavigationAction navigation_action(const Navigation& navigation, const Origin& own,
                                   const std::vector<std::string>& open_scope) {
    const bool own_target = navigation.target == own;
    switch (navigation.kind) {
        case NavigationKind::NewWindow:
            // A new window on the own origin is refused though it would stay inside: the page
            // keeps a single window.
            return own_target ? NavigationAction::Refuse : outside_link(navigation, open_scope);
        case NavigationKind::LinkClick:
            return own_target ? NavigationAction::Follow : outside_link(navigation, open_scope);
        case NavigationKind::Other:
            break;
    }
    // Frames are governed by the content security policy.
    if (!navigation.main_frame || own_target) {
        return NavigationAction::Follow;
    }
    // Main-frame loads, redirects, form posts or script navigations to another origin are refused,
    // never opened externally.
    return NavigationAction::Refuse;
}

Origin parse_origin(std::string_view origin) {
    Origin parsed;
    const std::size_t separator = origin.find("://");
    // Without "://" the result has empty scheme and host and port -1.
    if (separator == std::string_view::npos) {
        return parsed;
    }
    parsed.scheme = std::string(origin.substr(0, separator));
    std::string_view authority = origin.substr(separator + 3);
    // rfind takes the last colon, so the port is read after it.
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
        int port = -1;
        const std::string_view digits = authority.substr(colon + 1);
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (error == std::errc{} && end == digits.data() + digits.size()) {
            parsed.port = port;
            authority = authority.substr(0, colon);
        }
    }
    parsed.host = std::string(authority);
    return parsed;
}

}  // namespace veltra::app
