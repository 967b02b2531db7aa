#pragma once
// Lookup rules of the embedded front end served under the application's own
// origin.

#include <optional>
#include <string>
#include <string_view>

namespace veltra::app {

inline constexpr std::string_view kEntryPage = "/index.html";

// The key of an embedded asset for a decoded URL path: the path without its
// leading '/'. Nothing for paths that could step outside the asset tree or
// name no file: no leading '/', empty, "." or ".." segments, backslashes,
// control characters.
std::optional<std::string> asset_key(std::string_view url_path);

// The content type to serve a file with, from its extension (case ignored);
// "application/octet-stream" for unknown ones.
std::string_view content_type_for(std::string_view path);

}  // namespace veltra::app
