/*
 * Implements autostart on XDG desktops with a desktop entry named after the application. The entry
 * lives in the autostart folder under the folder the folders port gives as roaming application
 * data. enable writes the entry through replace_file, pointing Exec at a launcher beside the
 * executable when one exists. disable unlinks the entry, and is_enabled checks that it exists.
 * Failures are classed as Start, except a missing executable path in enable and the disable of a
 * missing entry, which is Refused.
 */
#include "shell/linux/xdg_autostart.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "shell/file_system.hpp"

namespace veltra::shell {

namespace {

using Step = AutostartFailure::Step;

AutostartFailure cannot_start(std::string cause) {
    return {Step::Start, std::move(cause)};
}

std::string errno_text() {
    return std::system_category().message(errno);
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may accept fewer bytes than asked. remove_prefix drops what was written and the
        // loop writes the rest; EINTR is retried.
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return std::unexpected(errno_text());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Written beside the entry and renamed over it, so that a failed write never
// leaves a half entry behind.
std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              std::string_view content) {
    // The temporary name is the entry's full name plus .partial. It therefore lies in the same
    // folder, so rename can replace the entry in one step.
    const std::filesystem::path partial = path.string() + ".partial";
    // O_TRUNC drops anything left from an earlier failed attempt. Mode 0644 makes the entry
    // readable by everyone and writable only by its owner.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return std::unexpected(errno_text());
    }
    std::expected<void, std::string> written = write_all(fd, content);
    // A close error is reported only when writing succeeded, so the first failure's text is kept.
    if (::close(fd) != 0 && written) {
        written = std::unexpected(errno_text());
    }
    if (written && ::rename(partial.c_str(), path.c_str()) != 0) {
        written = std::unexpected(errno_text());
    }
    // On any failure the temporary file is removed, and an existing entry is left as it was.
    if (!written) {
        ::unlink(partial.c_str());
    }
    return written;
}

}  // namespace

std::filesystem::path autostart_program(const std::filesystem::path& executable) {
    const std::filesystem::path launcher = executable.parent_path() / launcher_file_name;
    std::error_code error;
    // A launcher beside the executable is preferred only when it is a regular file. A status error
    // counts as no launcher.
    if (std::filesystem::is_regular_file(launcher, error)) {
        return launcher;
    }
    return executable;
}

std::string desktop_exec_value(std::string_view program) {
    // The first layer quotes the program for the Exec field's own parsing, escaping double quote,
    // backtick, dollar and backslash inside double quotes.
    std::string quoted = "\"";
    for (const char character : program) {
        if (character == '"' || character == '`' || character == '$' || character == '\\') {
            quoted.push_back('\\');
        }
        quoted.push_back(character);
    }
    quoted.push_back('"');

    // The second layer escapes the result as a desktop-file string: percent is doubled so it is
    // not read as a field code, and backslash and control characters get backslash escapes. For
    // /opt/a$b the first layer gives "/opt/a\$b", and the second doubles that backslash.
    std::string value;
    for (const char character : quoted) {
        switch (character) {
            case '%':
                value += "%%";
                break;
            case '\\':
                value += "\\\\";
                break;
            case '\n':
                value += "\\n";
                break;
            case '\t':
                value += "\\t";
                break;
            case '\r':
                value += "\\r";
                break;
            default:
                value.push_back(character);
        }
    }
    return value;
}

std::string desktop_entry(std::string_view program) {
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name={}\n"
        "Exec={}\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n",
        autostart_name, desktop_exec_value(program));
}

std::optional<std::filesystem::path> XdgAutostart::entry_path() const {
    const std::optional<std::filesystem::path> config = folders_.roaming_app_data();
    if (!config) {
        return std::nullopt;
    }
    // The file name is autostart_name plus .desktop, so enable, disable and is_enabled all work on
    // the same file.
    return *config / "autostart" / (std::string(autostart_name) + ".desktop");
}

AutostartOutcome<void> XdgAutostart::enable() {
    const std::optional<std::filesystem::path> executable = folders_.executable_path();
    if (!executable) {
        return std::unexpected(AutostartFailure{Step::ExecutablePath, no_executable_path_text});
    }
    const std::optional<std::filesystem::path> entry = entry_path();
    if (!entry) {
        return std::unexpected(cannot_start("the user's configuration folder is not known"));
    }
    std::error_code error;
    // The autostart folder may not exist yet. create_directories reports no error when it already
    // does.
    std::filesystem::create_directories(entry->parent_path(), error);
    if (error) {
        return std::unexpected(cannot_start(error.message()));
    }
    // The entry replaces any existing one, which keeps the port's rule that enable replaces an
    // earlier registration.
    if (auto replaced =
            replace_file(*entry, desktop_entry(path_text(autostart_program(*executable))));
        !replaced) {
        return std::unexpected(cannot_start(replaced.error()));
    }
    return {};
}

AutostartOutcome<void> XdgAutostart::disable() {
    const std::optional<std::filesystem::path> entry = entry_path();
    if (!entry) {
        return std::unexpected(cannot_start("the user's configuration folder is not known"));
    }
    if (::unlink(entry->c_str()) != 0) {
        // Only a missing entry is a refusal, matching the port's rule for disabling when there is
        // no registration. Any other unlink error means the operation could not be carried out.
        const Step step = errno == ENOENT ? Step::Refused : Step::Start;
        return std::unexpected(AutostartFailure{step, errno_text()});
    }
    return {};
}

AutostartOutcome<bool> XdgAutostart::is_enabled() {
    const std::optional<std::filesystem::path> entry = entry_path();
    if (!entry) {
        return std::unexpected(cannot_start("the user's configuration folder is not known"));
    }
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(*entry, error);
    // A missing entry gives a not_found status, which answers false rather than an error. Any
    // other status failure is returned as an error.
    if (error && status.type() != std::filesystem::file_type::not_found) {
        return std::unexpected(cannot_start(error.message()));
    }
    return std::filesystem::exists(status);
}

}  // namespace veltra::shell
