#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/app_handle.hpp"

namespace veltra::app::framework {

// The resource folder of the running application: the folder named by
// VELTRAMONDE_RESOURCE_DIR when set (development and tests), else the
// executable's folder, as on Windows.
class HostAppHandle final : public platform::AppHandle {
  public:
    explicit HostAppHandle(std::optional<std::filesystem::path> resource_dir)
        : resource_dir_(std::move(resource_dir)) {}
    std::optional<std::filesystem::path> resource_dir() const override { return resource_dir_; }

    static std::shared_ptr<const HostAppHandle> from_environment();

  private:
    std::optional<std::filesystem::path> resource_dir_;
};

}  // namespace veltra::app::framework
