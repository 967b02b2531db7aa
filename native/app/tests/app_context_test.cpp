/*
 * Checks the built application context against fixed expectations. The tests cover the identity
 * and content security policy, the default window icon and the resource layout. They also cover
 * the per-window command access lists and the URL scope for opening links. A separate test checks
 * the star matching of matches_url_scope on its own.
 */
#include "app/context/app_context.hpp"

#include <gtest/gtest.h>

#include "app/context/default_icon.hpp"

namespace veltra::app {
namespace {

class AppContextTest : public ::testing::Test {
  protected:
    static const AppContext& context() {
        // A function-local static: the context is built on first use, and every test of the
        // fixture reuses it.
        static const AppContext built = build_app_context();
        return built;
    }
};

TEST_F(AppContextTest, IdentityAndPolicy) {
    EXPECT_EQ(context().identity.product_name, "VELTRAMONDE");
    EXPECT_EQ(context().identity.version, "2.4.9");
    EXPECT_EQ(context().identity.identifier, "com.qorvworks");
    EXPECT_EQ(context().identity.description, "一款桌面硬件监控工具");
    EXPECT_EQ(context().content_security_policy,
              "default-src 'self'; connect-src 'self' http://localhost:7117 "
              "http://127.0.0.1:7117");
    EXPECT_EQ(context().asset_origin, "app://localhost");
}

TEST_F(AppContextTest, DefaultIconIs256SquareRgbaWithTransparentCorners) {
    const RgbaImage& icon = context().default_window_icon;
    ASSERT_EQ(icon.width, 256u);
    ASSERT_EQ(icon.height, 256u);
    // Four bytes per pixel: 256 × 256 × 4 = 262144.
    ASSERT_EQ(icon.rgba.size(), 262144u);
    const auto alpha = [&](std::size_t x, std::size_t y) {
        // Row-major with alpha as each pixel's fourth byte; e.g. (128, 128) reads index (128·256 +
        // 128)·4 + 3 = 131587.
        return icon.rgba[(y * 256 + x) * 4 + 3];
    };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(255, 255), 0);
    EXPECT_EQ(alpha(128, 128), 255);
    // Compares against a freshly drawn icon, so any difference between two draws fails the test.
    EXPECT_EQ(icon.rgba, draw_default_window_icon().rgba) << "the icon is drawn from constants";
}

TEST_F(AppContextTest, ResourceLayout) {
    const ResourceLayout& layout = context().resources;
    using std::filesystem::path;
    EXPECT_EQ(layout.companion_executable, "RirerozoRezoduvAduriva.exe");
    EXPECT_EQ(layout.companion, path("resources") / "RirerozoRezoduvAduriva.exe");
    EXPECT_EQ(layout.driver_installer, path("resources") / "PawnIO_setup.exe");
    EXPECT_EQ(layout.gif_folders,
              (std::vector<path>{path("images"), path("resources") / "images"}));
    EXPECT_EQ(layout.builtin_gifs, (std::vector<std::string>{"1.gif", "2.gif", "3.gif", "4.gif"}));
    EXPECT_EQ(layout.log_file, path("resources") / "logs" / "app.log");
    EXPECT_EQ(layout.install_lang_file, path("install_lang.txt"));
}

TEST_F(AppContextTest, AccessListsGrantPerWindow) {
    const AccessLists& access = context().access;
    EXPECT_EQ(access.capability, "default");
    struct Case {
        std::string_view window;
        std::string_view command;
        bool allowed;
    };
    // Matching is case-sensitive ("Version" is refused), and only the window "main" is granted
    // anything; the same command from "other" is refused.
    const Case cases[] = {
        {"main", "plugin:app|version", true},
        {"main", "plugin:opener|open_url", true},
        {"main", "plugin:opener|reveal_item_in_dir", true},
        {"main", "plugin:global-shortcut|register", true},
        {"main", "plugin:window|inner_size", true},
        {"main", "plugin:app|Version", false},
        {"main", "plugin:shell|execute", false},
        {"main", "plugin:fs|read_file", false},
        {"other", "plugin:app|version", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(framework_command_allowed(access, c.window, c.command), c.allowed)
            << c.window << " " << c.command;
    }
    std::vector<std::string> names;
    for (const PermissionSet& set : access.permission_sets) {
        names.push_back(set.name);
    }
    // Vector equality, so the sets must also appear in this order.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "core:path:default", "core:event:default", "core:window:default",
                         "core:webview:default", "core:app:default", "core:image:default",
                         "core:resources:default", "core:menu:default", "core:tray:default"}));
}

TEST_F(AppContextTest, OpenUrlScope) {
    const std::vector<std::string>& scope = context().access.open_url_scope;
    struct Case {
        std::string_view url;
        bool allowed;
    };
    // Only the https, http, mailto and tel cases pass. The "xhttps" case shows that the match
    // starts at the beginning of the URL, and an empty URL is refused.
    const Case cases[] = {
        {"https://example.com/a?b=c", true},
        {"http://127.0.0.1:7117/metrics", true},
        {"mailto:someone@example.com", true},
        {"tel:+4930123", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com", false},
        {"xhttps://example.com", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matches_url_scope(scope, c.url), c.allowed) << c.url;
    }
}

TEST(UrlScopeTest, StarMatchesAnyRunIncludingEmpty) {
    // Both stars match empty runs here; in the next case the first matches "-" and the second
    // "-b-".
    EXPECT_TRUE(matches_url_scope({"a*b*c"}, "abc"));
    EXPECT_TRUE(matches_url_scope({"a*b*c"}, "a-b-b-c"));
    // The final "c" must still be present at the end, so a leftover dash fails.
    EXPECT_FALSE(matches_url_scope({"a*b*c"}, "a-b-b-"));
    // A lone star accepts even the empty string.
    EXPECT_TRUE(matches_url_scope({"*"}, ""));
    // An empty scope allows nothing.
    EXPECT_FALSE(matches_url_scope({}, "https://example.com"));
}

}  // namespace
}  // namespace veltra::app
