/*
 * Checks inject_csp_meta. It inserts a Content-Security-Policy meta tag, with the policy as its
 * content, right after the opening head tag. When there is no head tag it goes after the html tag,
 * else after the doctype, else at the very start.
 */
#include "app/core/csp_meta.hpp"

#include <gtest/gtest.h>

namespace veltra::app {
namespace {

constexpr std::string_view kPolicy =
    "default-src 'self'; connect-src 'self' http://localhost:7117 http://127.0.0.1:7117";
// The tag expected for kPolicy. The single quotes in the policy are left as they are.
const std::string kMeta =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; connect-src "
    "'self' http://localhost:7117 http://127.0.0.1:7117\">";

TEST(CspMetaTest, PlacedFirstInTheHead) {
    struct Case {
        std::string_view name;
        std::string html;
        std::string expected;
    };
    // Tag names match without regard to case, and a '>' inside a quoted attribute value does not
    // end the head tag. <header> is not taken for <head>, a <head> inside a comment is skipped,
    // and a head tag with no closing '>' is ignored, so the fallback after <html> applies.
    const Case cases[] = {
        {"vite page",
         "<!DOCTYPE html>\n<html lang=\"zh\">\n<head>\n<meta charset=\"UTF-8\">\n"
         "<script type=\"module\" crossorigin src=\"/assets/index.js\"></script>\n</head>",
         "<!DOCTYPE html>\n<html lang=\"zh\">\n<head>" + kMeta +
             "\n<meta charset=\"UTF-8\">\n"
             "<script type=\"module\" crossorigin src=\"/assets/index.js\"></script>\n</head>"},
        {"head with attributes, upper case",
         "<HTML><HEAD data-x=\"a>b\"><title>t</title></HEAD></HTML>",
         "<HTML><HEAD data-x=\"a>b\">" + kMeta + "<title>t</title></HEAD></HTML>"},
        {"header is not head", "<html><header></header><head></head>",
         "<html><header></header><head>" + kMeta + "</head>"},
        {"head in a comment is skipped", "<!-- <head> --><html><head></head>",
         "<!-- <head> --><html><head>" + kMeta + "</head>"},
        {"no head: after html", "<!doctype html><html><body>x</body></html>",
         "<!doctype html><html>" + kMeta + "<body>x</body></html>"},
        {"no head, no html: after doctype", "<!doctype html><p>x",
         "<!doctype html>" + kMeta + "<p>x"},
        {"nothing: first", "<p>x", kMeta + "<p>x"},
        {"empty", "", kMeta},
        {"unterminated head tag falls back", "<html><head", "<html>" + kMeta + "<head"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inject_csp_meta(c.html, kPolicy), c.expected) << c.name;
    }
}

TEST(CspMetaTest, PolicyIsEscapedAsAttribute) {
    // Double quote, ampersand and angle brackets in the policy become entities, so the content
    // attribute cannot end early.
    EXPECT_EQ(inject_csp_meta("<head>", "a\"b&c<d>"),
              "<head><meta http-equiv=\"Content-Security-Policy\" "
              "content=\"a&quot;b&amp;c&lt;d&gt;\">");
}

}  // namespace
}  // namespace veltra::app
