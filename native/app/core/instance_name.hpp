#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltra::app {

// The name of the local socket (Unix) or pipe (Windows) through which a second
// start reaches the running instance, keyed by the application identifier and
// the user. With a private per-user folder (XDG_RUNTIME_DIR) the socket lives
// there; otherwise the user is part of the name. Characters outside
// [A-Za-z0-9._-] of the user are written as %XX, so distinct users never
// share a name.
std::string instance_server_name(std::string_view identifier, std::string_view user,
                                 const std::optional<std::filesystem::path>& private_folder);

}  // namespace veltra::app
