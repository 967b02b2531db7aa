/*
 * Picks the resource folder: the folder named by the environment variable when it is set and
 * non-empty, else the executable's folder.
 */
#include "app/host/framework/host_app_handle.hpp"

#include <cstdlib>

#include "app/host/framework/environment.hpp"
#include "platform/folders.hpp"

namespace veltra::app::framework {

std::shared_ptr<const HostAppHandle> HostAppHandle::from_environment() {
    // The check on *folder sends an empty value on to the executable's folder.
    if (const char* folder = std::getenv(kResourceDirVariable); folder != nullptr && *folder) {
        return std::make_shared<const HostAppHandle>(std::filesystem::path(folder));
    }
    std::optional<std::filesystem::path> folder;
    if (auto executable = platform::system_folders().executable_path()) {
        folder = executable->parent_path();
    }
    // If the executable's path is unknown, the handle holds no folder.
    return std::make_shared<const HostAppHandle>(std::move(folder));
}

}  // namespace veltra::app::framework
