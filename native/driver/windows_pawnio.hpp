#pragma once
// The PawnIO chore on Windows, through the process-runner port: the check by
// `reg`, driver files, `pnputil` and a PowerShell device query; the install
// by `PawnIO_setup.exe -install -silent`, elevated through PowerShell.
// Platform-neutral code, so the Linux tests drive it with a scripted runner.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/pawnio.hpp"
#include "platform/process_runner.hpp"

namespace veltra::driver {

// The driver files that the check looks for, in order.
const std::vector<std::string>& pawnio_driver_files();

// The installer: <resource folder>/resources/PawnIO_setup.exe; the current
// folder stands in for an unresolved resource folder (nothing when that fails too).
std::filesystem::path installer_path(const platform::AppHandle& app);

// `text` as a single-quoted PowerShell string: backslashes and apostrophes
// (also the typographic single quotes, which PowerShell reads as apostrophes) doubled.
std::string powershell_quoted(std::string_view text);

// The PowerShell command that runs the installer elevated and waits for it.
std::string install_command(std::string_view installer);

class WindowsPawnioChore final : public DriverChore {
  public:
    using FileExists = std::function<bool(const std::filesystem::path&)>;

    // `file_exists` answers for the driver files and the installer.
    WindowsPawnioChore(platform::ProcessRunner& runner, FileExists file_exists);

    bool check_pawnio_driver() override;
    std::expected<std::string, std::string> install_pawnio_driver(
        const platform::AppHandle& app) override;

  private:
    bool service_key_names_driver();
    bool driver_file_exists();
    bool driver_package_listed();
    bool device_present();
    // The child's standard output when it started and ended with code 0.
    std::optional<std::string> output_of_success(const std::string& program,
                                                 const std::vector<std::string>& arguments);

    platform::ProcessRunner& runner_;
    FileExists file_exists_;
};

// Whether a file is there, on the real file system; errors count as no.
bool file_exists_on_disk(const std::filesystem::path& path);

}  // namespace veltra::driver
