#pragma once
// Autostart as an XDG autostart entry: `VELTRAMONDE.desktop` in the folder
// `autostart` of the user's configuration folder ($XDG_CONFIG_HOME, else
// ~/.config, as the folders port reports it).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/folders.hpp"
#include "shell/autostart.hpp"

namespace veltra::shell {

class XdgAutostart final : public Autostart {
  public:
    explicit XdgAutostart(const platform::Folders& folders) : folders_(folders) {}

    AutostartOutcome<void> enable() override;
    AutostartOutcome<void> disable() override;
    AutostartOutcome<bool> is_enabled() override;

    std::optional<std::filesystem::path> entry_path() const;

  private:
    const platform::Folders& folders_;
};

// What a user starts: the launcher that hands a start over to a running
// instance. The host that the launcher becomes lies beside it.
inline constexpr std::string_view launcher_file_name = "veltramonde";

// The program the entry starts: the launcher beside `executable` when there
// is one, else `executable` itself.
std::filesystem::path autostart_program(const std::filesystem::path& executable);

// The value of an `Exec` key that runs `program` with no arguments: quoted
// for the Exec line, "%" doubled, then escaped as a desktop-entry string.
std::string desktop_exec_value(std::string_view program);

// The whole entry that starts `program`.
std::string desktop_entry(std::string_view program);

}  // namespace veltra::shell
