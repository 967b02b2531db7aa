/*
 * Maps request paths of the embedded front end to asset keys and picks the content type a file is
 * served with. asset_key checks a decoded URL path segment by segment and strips its leading
 * slash. content_type_for looks the lower-cased extension up in a fixed table.
 */
#include "app/core/assets.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace veltra::app {
namespace {

// The array size must equal the number of entries. Extensions are stored in lower case because the
// lookup lower-cases its input, and the first match wins.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kContentTypes{{
    {"html", "text/html;charset=utf-8"},
    {"htm", "text/html;charset=utf-8"},
    {"js", "text/javascript;charset=utf-8"},
    {"mjs", "text/javascript;charset=utf-8"},
    {"css", "text/css;charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"wasm", "application/wasm"},
    {"txt", "text/plain;charset=utf-8"},
}};

bool is_bad_segment(std::string_view segment) {
    return segment.empty() || segment == "." || segment == "..";
}

bool has_bad_character(std::string_view path) {
    return std::ranges::any_of(
        path, [](char c) { return c == '\\' || std::iscntrl(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

std::optional<std::string> asset_key(std::string_view url_path) {
    // A length below 2 rejects both "" and "/" on its own.
    if (url_path.size() < 2 || url_path.front() != '/' || has_bad_character(url_path)) {
        return std::nullopt;
    }
    std::string_view rest = url_path.substr(1);
    for (std::size_t start = 0;;) {
        const std::size_t slash = rest.find('/', start);
        // For the last segment, `slash` is npos and the subtraction wraps, so substr takes
        // everything to the end. "/a//b" fails on its empty middle segment, and "/dir/" fails on
        // its empty last one.
        if (is_bad_segment(rest.substr(start, slash - start))) {
            return std::nullopt;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return std::string(rest);
}

std::string_view content_type_for(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a directory name, so "/v1.2/readme" is served as
    // octet-stream. "/file." gives an empty extension, which the table does not list.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return "application/octet-stream";
    }
    std::string extension(path.substr(dot + 1));
    std::ranges::transform(extension, extension.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    const auto found = std::ranges::find(kContentTypes, std::string_view(extension),
                                         &std::pair<std::string_view, std::string_view>::first);
    return found == kContentTypes.end() ? "application/octet-stream" : found->second;
}

}  // namespace veltra::app
