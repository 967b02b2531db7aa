#pragma once
// The application as a command or chore sees it: a resource folder that the
// test sets, or none.

#include <filesystem>
#include <optional>
#include <utility>

#include "platform/app_handle.hpp"

namespace veltra::platform::testing {

struct FakeApp final : AppHandle {
    std::optional<std::filesystem::path> folder;

    explicit FakeApp(std::optional<std::filesystem::path> resources = std::nullopt)
        : folder(std::move(resources)) {}
    std::optional<std::filesystem::path> resource_dir() const override { return folder; }
};

}  // namespace veltra::platform::testing
