#pragma once
// Unix: the single-instance socket is only trusted in a folder that no other
// user can write, and only when the socket itself belongs to this user.
// Without XDG_RUNTIME_DIR such a folder is made in the shared temporary folder.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltra::app {

// <temp>/<identifier>.<user, %XX-encoded like the socket name>
std::filesystem::path private_instance_folder(const std::filesystem::path& temp,
                                              std::string_view identifier, std::string_view user);

// The socket the first instance listens on: in XDG_RUNTIME_DIR when that is a
// folder, else in the private folder below the temporary folder (TMPDIR or
// /tmp, resolved). Empty when neither exists.
std::filesystem::path instance_socket_file(std::string_view identifier, std::string_view user,
                                           const std::optional<std::string>& runtime_folder,
                                           const std::optional<std::string>& temp_folder);

// Answers why `folder` is not private to the user `uid`: not a folder (a
// symbolic link is not followed), owned by someone else, or writable by the
// group or others.
std::expected<void, std::string> check_private_folder(const std::filesystem::path& folder,
                                                      unsigned uid);

// Creates `folder` with mode 0700 when it is missing, then checks it.
std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder,
                                                     unsigned uid);

// Answers why `socket` is not a socket of the user `uid` in a folder private
// to them.
std::expected<void, std::string> check_own_socket(const std::filesystem::path& socket,
                                                  unsigned uid);

}  // namespace veltra::app
