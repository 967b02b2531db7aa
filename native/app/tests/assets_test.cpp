/*
 * Table tests for asset_key, which turns a request path into a resource key, and for
 * content_type_for, which picks a content type from a key's extension.
 */
#include "app/core/assets.hpp"

#include <gtest/gtest.h>

namespace veltra::app {
namespace {

TEST(AssetsTest, KeysOfServablePaths) {
    struct Case {
        std::string_view path;
        std::optional<std::string> key;
    };
    // A key is the path without its leading slash, and non-ASCII names pass. The root, empty
    // paths, paths lacking the leading slash, "." or ".." segments, empty segments, a trailing
    // slash, backslashes, NUL and newlines are all refused.
    const Case cases[] = {
        {"/index.html", "index.html"},
        {"/assets/index-4f3a.js", "assets/index-4f3a.js"},
        {"/images/1.gif", "images/1.gif"},
        {"/images/中文.png", "images/中文.png"},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"index.html", std::nullopt},
        {"/../qtwebchannel/qwebchannel.js", std::nullopt},
        {"/assets/../index.html", std::nullopt},
        {"/assets/./x.js", std::nullopt},
        {"/assets//x.js", std::nullopt},
        {"/assets/", std::nullopt},
        {"/..", std::nullopt},
        {"/a\\b", std::nullopt},
        {std::string_view("/a\0b", 4), std::nullopt},
        {"/a\nb", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(asset_key(c.path), c.key) << c.path;
    }
}

TEST(AssetsTest, ContentTypes) {
    struct Case {
        std::string_view path;
        std::string_view type;
    };
    // Extensions match regardless of case (".CSS"). A dot inside a folder name does not count as
    // an extension, and an unknown extension falls back to octet-stream.
    const Case cases[] = {
        {"index.html", "text/html;charset=utf-8"},
        {"assets/index-1.js", "text/javascript;charset=utf-8"},
        {"assets/index-1.CSS", "text/css;charset=utf-8"},
        {"images/1.gif", "image/gif"},
        {"images/fan.png", "image/png"},
        {"favicon.ico", "image/x-icon"},
        {"assets/icons.svg", "image/svg+xml"},
        {"assets/font.woff2", "font/woff2"},
        {"assets/noext", "application/octet-stream"},
        {"assets.v2/noext", "application/octet-stream"},
        {"x.unknown", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
    }
}

}  // namespace
}  // namespace veltra::app
