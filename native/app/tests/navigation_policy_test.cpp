/*
 * Checks the pure navigation policy against a table: each case gives the navigation's kind,
 * whether it targets the main frame, its target origin and its URL, and expects the action
 * `navigation_action` picks for an app whose own origin is `kOwn` and whose external scope is
 * `kScope`; a second test checks how `parse_origin` splits a URL into scheme, host and port.
 */
#include "app/core/navigation_policy.hpp"

#include <gtest/gtest.h>

namespace veltra::app {
namespace {

const Origin kOwn{"app", "localhost", -1};
// In the table, only URLs matching these patterns go to the system's handler; `file:` and
// `javascript:` match none and are refused.
const std::vector<std::string> kScope{"mailto:*", "tel:*", "http://*", "https://*"};

TEST(NavigationPolicyTest, Table) {
    using enum NavigationKind;
    using enum NavigationAction;
    struct Case {
        NavigationKind kind;
        bool main_frame;
        Origin target;
        std::string_view url;
        NavigationAction action;
    };
    // The rows cover four rules: the own origin is followed except when it asks for a new window;
    // new windows and link clicks to in-scope schemes open externally; other main-frame
    // navigations away from the origin are refused; a subframe is followed.
    const Case cases[] = {
        // the front end itself
        {Other, true, kOwn, "app://localhost/index.html", Follow},
        {LinkClick, true, kOwn, "app://localhost/index.html#/settings", Follow},
        {NewWindow, true, kOwn, "app://localhost/index.html", Refuse},
        // links to elsewhere: new window or not, to the system's handler when in scope
        {NewWindow, true, {"https", "example.com", -1}, "https://example.com/", OpenExternally},
        {NewWindow,
         true,
         {"http", "example.com", 8080},
         "http://example.com:8080/",
         OpenExternally},
        {NewWindow, true, {"mailto", "", -1}, "mailto:a@example.com", OpenExternally},
        {NewWindow, true, {"tel", "", -1}, "tel:+4930123", OpenExternally},
        {LinkClick, true, {"https", "example.com", -1}, "https://example.com/", OpenExternally},
        {NewWindow, true, {"file", "", -1}, "file:///etc/passwd", Refuse},
        {LinkClick, true, {"file", "", -1}, "file:///etc/passwd", Refuse},
        {NewWindow, true, {"javascript", "", -1}, "javascript:alert(1)", Refuse},
        {NewWindow, true, {"app", "evil", -1}, "app://evil/x", Refuse},
        {NewWindow, true, {"app", "localhost", 81}, "app://localhost:81/x", Refuse},
        // the page never leaves its origin otherwise
        {Other, true, {"https", "example.com", -1}, "https://example.com/", Refuse},
        {Other, true, {"file", "", -1}, "file:///tmp/dropped.png", Refuse},
        {Other, false, {"https", "example.com", -1}, "https://example.com/", Follow},
    };
    // The failure message prints the URL and the kind as a number, so a failing row can be found
    // in the table.
    for (const Case& c : cases) {
        EXPECT_EQ(navigation_action({c.kind, c.main_frame, c.target, c.url}, kOwn, kScope),
                  c.action)
            << c.url << " kind " << static_cast<int>(c.kind);
    }
}

TEST(NavigationPolicyTest, ParseOrigin) {
    EXPECT_EQ(parse_origin("app://localhost"), kOwn);
    EXPECT_EQ(parse_origin("http://127.0.0.1:7117"), (Origin{"http", "127.0.0.1", 7117}));
    // A string with no scheme separator yields a default-constructed `Origin`.
    EXPECT_EQ(parse_origin("nonsense"), Origin{});
}

}  // namespace
}  // namespace veltra::app
