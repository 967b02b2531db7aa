#pragma once
// A folder of its own under the system's temporary folder, for the user only,
// that a test fills with files (a fake /proc or /sys, a resource folder);
// removed with everything in it afterwards.

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace veltra::platform::testing {

class FixtureTree {
  public:
    explicit FixtureTree(std::string_view name_part = "tree") {
        std::random_device seed;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        // Only a folder made here is ours: one that exists already is passed over.
        do {
            path_ = base / (std::string("veltra-") + std::string(name_part) + "-" +
                            std::to_string(seed()) + "-" + std::to_string(seed()));
        } while (!std::filesystem::create_directory(path_));
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    }
    ~FixtureTree() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    FixtureTree(const FixtureTree&) = delete;
    FixtureTree& operator=(const FixtureTree&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const {
        return path_ / relative;
    }

    // Writes `bytes` to the file at `relative`, creating its folders.
    const FixtureTree& write(const std::filesystem::path& relative, std::string_view bytes) const {
        const std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return *this;
    }

    const FixtureTree& folder(const std::filesystem::path& relative) const {
        std::filesystem::create_directories(path_ / relative);
        return *this;
    }

    // A symbolic link at `relative` pointing to `target` (as given, so relative
    // targets resolve from the link's folder, as in sysfs).
    const FixtureTree& link(const std::filesystem::path& relative,
                            const std::filesystem::path& target) const {
        const std::filesystem::path at = path_ / relative;
        std::filesystem::create_directories(at.parent_path());
        std::filesystem::create_directory_symlink(target, at);
        return *this;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace veltra::platform::testing
