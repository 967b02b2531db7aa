/*
 * Implements the Windows driver chore. The check tries the service registry key, known driver
 * files, the pnputil driver listing and a PowerShell device count, in that order, and stops at the
 * first that finds the driver. A tool that fails to run or exits nonzero counts as not found. The
 * install finds the installer under the resource folder or working directory, runs it elevated
 * through PowerShell and waits up to thirty minutes. It then turns the outcome into the success
 * text or an error text.
 */
#include "driver/windows_pawnio.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "logger/log.hpp"
#include "shell/file_system.hpp"

namespace veltra::driver {
namespace {

constexpr const char* service_key = R"(HKLM\SYSTEM\CurrentControlSet\Services\PawnIO)";
constexpr const char* device_count_script =
    "Get-PnpDevice | Where-Object { $_.FriendlyName -like '*PawnIO*' -or $_.InstanceId -like "
    "'*PawnIO*' -or $_.Class -like '*PawnIO*' } | Measure-Object | Select-Object -ExpandProperty "
    "Count";
// Prefix of Windows extended-length paths, removed from the installer path before it goes into the
// command.
constexpr std::string_view extended_length_prefix = R"(\\?\)";
// The installer waits for the user's consent to elevation; give them time.
constexpr auto installer_timeout = std::chrono::minutes(30);

// Only A to Z are lowered; every other byte, including UTF-8 sequences, is left as it is.
std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Trims ASCII whitespace at both ends; empty or all-whitespace input gives an empty view.
std::string_view trim_ascii(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

// An unsigned 32-bit decimal number, one leading plus sign allowed.
std::optional<std::uint32_t> parse_count(std::string_view text) {
    // One plus sign is dropped first. After that, empty text, a leading minus, a parse error,
    // overflow or trailing characters give nothing. For example, " 2\r\n" trimmed to "2" gives 2,
    // "+1" gives 1, and an error text gives nothing.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    std::uint32_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // The empty test comes before front(), which needs at least one character.
    if (text.empty() || text.front() == '-' || error != std::errc() ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    return count;
}

// The installer's failure as PowerShell reports it; nothing when it succeeded.
std::optional<std::string> install_failure(const platform::ProcessResult& result) {
    const std::string output = result.stdout_text();
    const std::string errors = result.stderr_text();
    // The service failure text in either stream decides the message before the exit code is looked
    // at, so it is reported even with exit code 0.
    if ((output + "\n" + errors).find("Failed to create service") != std::string::npos) {
        return fmt::format("驱动安装失败: 创建服务失败 (退出码: {})", result.exit_code);
    }
    // A nonzero exit reports standard error, or standard output when standard error is empty.
    if (result.exit_code != 0) {
        return fmt::format("驱动安装失败，退出码: {}。错误信息: {}", result.exit_code,
                           errors.empty() ? output : errors);
    }
    return std::nullopt;
}

}  // namespace

// A fixed list in the order the check tries it; the three names under drivers differ only in
// letter case.
const std::vector<std::string>& pawnio_driver_files() {
    static const std::vector<std::string> files = {
        R"(C:\Program Files\PawnIO\PawnIO.sys)",     R"(C:\Program Files (x86)\PawnIO\PawnIO.sys)",
        R"(C:\Windows\System32\drivers\PawnIO.sys)", R"(C:\Windows\System32\drivers\pawnio.sys)",
        R"(C:\Windows\System32\drivers\PAWNIO.SYS)",
    };
    return files;
}

// Uses the resource folder when the application has one, otherwise the working directory. If that
// lookup fails, base stays empty and the result is the relative path resources/PawnIO_setup.exe.
std::filesystem::path installer_path(const platform::AppHandle& app) {
    std::filesystem::path base;
    if (auto resources = app.resource_dir()) {
        base = *resources;
    } else {
        std::error_code error;
        base = std::filesystem::current_path(error);
    }
    return base / "resources" / "PawnIO_setup.exe";
}

std::string powershell_quoted(std::string_view text) {
    // PowerShell also ends a single-quoted string at the typographic single
    // quotes U+2018 to U+201B; doubling escapes them as it does the apostrophe.
    constexpr std::array<std::string_view, 4> typographic_quotes = {"\u2018", "\u2019", "\u201A",
                                                                    "\u201B"};
    std::string quoted = "'";
    // Each step consumes either a whole typographic quote and writes it twice, or one byte,
    // written twice when it is a backslash or an apostrophe. For example, C:\a'b becomes
    // 'C:\\a''b'.
    while (!text.empty()) {
        const auto quote = std::find_if(typographic_quotes.begin(), typographic_quotes.end(),
                                        [text](std::string_view q) { return text.starts_with(q); });
        if (quote != typographic_quotes.end()) {
            quoted.append(*quote).append(*quote);
            text.remove_prefix(quote->size());
            continue;
        }
        const char c = text.front();
        if (c == '\\' || c == '\'') {
            quoted.push_back(c);
        }
        quoted.push_back(c);
        text.remove_prefix(1);
    }
    quoted.push_back('\'');
    return quoted;
}

std::string install_command(std::string_view installer) {
    // Start-Process alone ends PowerShell with 0 whatever the installer did:
    // -PassThru hands back the installer's process, whose exit code becomes
    // PowerShell's own, and -ErrorAction Stop fails PowerShell when the
    // installer cannot start (elevation refused).
    return fmt::format(
        "$installer = Start-Process -FilePath {} -ArgumentList {} -Verb RunAs -Wait -PassThru "
        "-ErrorAction Stop; exit $installer.ExitCode",
        powershell_quoted(installer), powershell_quoted("-install -silent"));
}

// Any error reported by exists counts as absent.
bool file_exists_on_disk(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// Keeps a reference to the runner, which must outlive the chore, and owns the file test.
WindowsPawnioChore::WindowsPawnioChore(platform::ProcessRunner& runner, FileExists file_exists)
    : runner_(runner), file_exists_(std::move(file_exists)) {}

// Output is used only from a run that produced a result and exited with 0; any other run gives
// nothing.
std::optional<std::string> WindowsPawnioChore::output_of_success(
    const std::string& program, const std::vector<std::string>& arguments) {
    platform::RunResult result = runner_.run(program, arguments);
    if (!result || result->exit_code != 0) {
        return std::nullopt;
    }
    return result->stdout_text();
}

// PawnIO anywhere in the reg query output counts, matched with its letter case as written.
bool WindowsPawnioChore::service_key_names_driver() {
    const auto output = output_of_success("reg", {"query", service_key});
    // "PawnIO Kernel Driver" contains "PawnIO" as well.
    return output && output->find("PawnIO") != std::string::npos;
}

// True at the first listed file the file test reports present; later files are not asked about.
bool WindowsPawnioChore::driver_file_exists() {
    for (const std::string& file : pawnio_driver_files()) {
        if (file_exists_(std::filesystem::path(file))) {
            return true;
        }
    }
    return false;
}

bool WindowsPawnioChore::driver_package_listed() {
    const auto output = output_of_success("pnputil", {"/enum-drivers"});
    // Lowered to ASCII lower case so that PawnIO, pawnio and PAWNIO all match.
    return output && ascii_lower(*output).find("pawnio") != std::string::npos;
}

bool WindowsPawnioChore::device_present() {
    const auto output = output_of_success("powershell", {"-Command", device_count_script});
    if (!output) {
        return false;
    }
    // The output is trimmed and parsed. A count above zero means a device exists, and unparsable
    // output counts as absent.
    const auto count = parse_count(trim_ascii(*output));
    return count && *count > 0;
}

// The || operators stop at the first test that finds the driver, so this order decides which
// commands run at all.
bool WindowsPawnioChore::check_pawnio_driver() {
    return service_key_names_driver() || driver_file_exists() || driver_package_listed() ||
           device_present();
}

std::expected<std::string, std::string> WindowsPawnioChore::install_pawnio_driver(
    const platform::AppHandle& app) {
    // The existence test uses the path as built, before any prefix is removed.
    const std::filesystem::path installer = installer_path(app);
    std::string path = shell::path_text(installer);
    if (!file_exists_(installer)) {
        std::string missing = "找不到驱动文件: " + path;
        log::error(log::DRIVER_TARGET, "{}", missing);
        return std::unexpected(std::move(missing));
    }
    // PowerShell gets the path without the extended-length prefix; the file test above already ran
    // on the full form.
    if (path.starts_with(extended_length_prefix)) {
        path.erase(0, extended_length_prefix.size());
    }
    platform::RunOptions options;
    options.timeout = installer_timeout;
    // The 30-minute timeout covers the wait for the user's answer to the elevation prompt.
    platform::RunResult result =
        runner_.run("powershell", {"-Command", install_command(path)}, options);
    // A run that yields no result returns its error text after a prefix.
    if (!result) {
        return std::unexpected("运行安装程序失败: " + result.error());
    }
    if (auto failure = install_failure(*result)) {
        return std::unexpected(std::move(*failure));
    }
    return std::string(install_succeeded_text);
}

}  // namespace veltra::driver
