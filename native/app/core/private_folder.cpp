/*
 * Finds and checks the Unix folder and socket used for single-instance start-up.
 * instance_socket_file prefers the runtime folder when it is a directory, else a per-user folder
 * below the resolved temporary folder, and only computes the path. check_private_folder refuses a
 * symbolic link, a non-folder, another owner or group or other write rights; make_private_folder
 * creates the folder with mode 0700 and then runs that check, so a path someone else created first
 * is still refused. check_own_socket checks the folder before the socket. Each failure is a text
 * naming the path.
 */
#include "app/core/private_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "app/core/instance_name.hpp"

namespace veltra::app {
namespace {

std::string os_error(int code) {
    return std::system_category().message(code);
}

std::expected<struct stat, std::string> status_of(const std::filesystem::path& path) {
    struct stat status {};
    // lstat, not stat: a symbolic link reports itself, so a link to a folder fails S_ISDIR below.
    if (::lstat(path.c_str(), &status) != 0) {
        return std::unexpected(path.string() + ": " + os_error(errno));
    }
    return status;
}

}  // namespace

std::filesystem::path private_instance_folder(const std::filesystem::path& temp,
                                              std::string_view identifier, std::string_view user) {
    // The socket's own name without its ".instance": one folder per user.
    std::string name = instance_server_name(identifier, user, std::nullopt);
    // Without a folder the name always ends in ".instance", so this removes exactly that suffix:
    // "id.bob.instance" becomes "id.bob".
    name.erase(name.size() - std::string_view(".instance").size());
    return temp / name;
}

std::filesystem::path instance_socket_file(std::string_view identifier, std::string_view user,
                                           const std::optional<std::string>& runtime_folder,
                                           const std::optional<std::string>& temp_folder) {
    std::error_code error;
    if (runtime_folder && !runtime_folder->empty() &&
        std::filesystem::is_directory(*runtime_folder, error)) {
        return instance_server_name(identifier, user, std::filesystem::path(*runtime_folder));
    }
    // canonical resolves symbolic links in the temporary path and fails when it does not exist,
    // which gives the empty path below.
    const std::filesystem::path temp = std::filesystem::canonical(
        temp_folder && !temp_folder->empty() ? *temp_folder : std::string("/tmp"), error);
    if (error) {
        return {};
    }
    return instance_server_name(identifier, user, private_instance_folder(temp, identifier, user));
}

std::expected<void, std::string> check_private_folder(const std::filesystem::path& folder,
                                                      unsigned uid) {
    auto status = status_of(folder);
    if (!status) {
        return std::unexpected(status.error());
    }
    if (!S_ISDIR(status->st_mode)) {
        return std::unexpected(folder.string() + " is not a folder");
    }
    if (status->st_uid != uid) {
        return std::unexpected(folder.string() + " belongs to another user");
    }
    // Only write rights matter: a folder others can read still passes.
    if ((status->st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return std::unexpected(folder.string() + " can be written by other users");
    }
    return {};
}

std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder,
                                                     unsigned uid) {
    // EEXIST is accepted on purpose; the check that follows decides whether the existing path is
    // usable.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(folder.string() + ": " + os_error(errno));
    }
    return check_private_folder(folder, uid);
}

std::expected<void, std::string> check_own_socket(const std::filesystem::path& socket,
                                                  unsigned uid) {
    // A socket in a folder others could write to is refused even when it belongs to this user.
    if (auto folder = check_private_folder(socket.parent_path(), uid); !folder) {
        return folder;
    }
    auto status = status_of(socket);
    if (!status) {
        return std::unexpected(status.error());
    }
    if (!S_ISSOCK(status->st_mode)) {
        return std::unexpected(socket.string() + " is not a socket");
    }
    if (status->st_uid != uid) {
        return std::unexpected(socket.string() + " belongs to another user");
    }
    return {};
}

}  // namespace veltra::app
