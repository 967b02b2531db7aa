#pragma once

#include <filesystem>
#include <optional>

namespace veltra::platform {

// The running application as the modules see it: what the desktop framework
// resolves for them. The host and the command-line client each provide one.
class AppHandle {
  public:
    virtual ~AppHandle() = default;
    // The framework's resource folder; empty when it cannot be resolved.
    virtual std::optional<std::filesystem::path> resource_dir() const = 0;
};

}  // namespace veltra::platform
