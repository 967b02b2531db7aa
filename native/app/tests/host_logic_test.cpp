/*
 * Checks two pure helpers of the host. web::origin_of splits a URL into scheme, host and port,
 * with -1 for no port, as the navigation policy compares them. framework::remote_debugging_address
 * accepts only a plain decimal port and binds it to 127.0.0.1.
 */
#include <gtest/gtest.h>

#include <QUrl>

#include "app/host/framework/environment.hpp"
#include "app/host/web/asset_scheme.hpp"

namespace veltra::app {
namespace {

TEST(HostLogicTest, OriginOfUrlsAsTheNavigationPolicySeesThem) {
    const Origin own{"app", "localhost", -1};
    struct Case {
        const char* url;
        bool own;
    };
    const Case cases[] = {
        {"app://localhost/index.html", true},
        {"app://LOCALHOST/index.html#/settings", true},
        {"APP://localhost/assets/x.js?v=1", true},
        {"app://localhost:80/index.html", false},
        {"app://user@localhost/index.html", true},
        {"app://localhost.evil/index.html", false},
        {"app://evil/index.html", false},
        {"https://localhost/index.html", false},
        {"about:blank", false},
        {"file:///index.html", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(web::origin_of(QUrl(QString::fromUtf8(c.url))) == own, c.own) << c.url;
    }
    EXPECT_EQ(web::origin_of(QUrl("http://127.0.0.1:7117/metrics")),
              (Origin{"http", "127.0.0.1", 7117}));
    // A URL with no host gives an empty host and port -1.
    EXPECT_EQ(web::origin_of(QUrl("mailto:a@example.com")), (Origin{"mailto", "", -1}));
}

TEST(HostLogicTest, RemoteDebuggingOnlyOnLoopbackForAValidPort) {
    EXPECT_EQ(framework::remote_debugging_address("9222"), "127.0.0.1:9222");
    EXPECT_EQ(framework::remote_debugging_address("1"), "127.0.0.1:1");
    EXPECT_EQ(framework::remote_debugging_address("65535"), "127.0.0.1:65535");
    // Rejected: empty, 0, values above 65535, a sign, trailing letters, a leading space, a host
    // part and exponent notation. Only 1 to 65535 written as digits pass.
    for (const char* bad : {"", "0", "65536", "-1", "92a", " 9222", "0.0.0.0:9222", "1e3"}) {
        EXPECT_FALSE(framework::remote_debugging_address(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace veltra::app
