#pragma once
// AppContext: the application's compiled-in configuration. It only assembles
// constants; the host reads it to create the window, serve the front end,
// enforce the content security policy and the access lists.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::app {

// Keys the single-instance enforcement; the launcher reads it without building
// the whole context.
inline constexpr std::string_view kAppIdentifier = "com.qorvworks";

struct Identity {
    std::string product_name;
    std::string version;
    std::string identifier;  // keys the single-instance enforcement
    std::string description;
};

struct LogicalSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// One window the framework creates; sizes are logical pixels.
struct WindowConfig {
    std::string label;
    bool create_at_start = true;
    std::string entry_page;  // path of the embedded page the window loads
    std::string title;
    LogicalSize inner_size;
    LogicalSize min_inner_size;
    std::optional<LogicalSize> max_inner_size;
    bool centered = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool visible = true;
    bool focused = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool shadow = true;
    bool drag_drop_enabled = true;
    bool devtools = true;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool incognito = false;
    bool scripts_disabled = false;
};

// 8-bit RGBA pixels, row-major, top row first.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// A named set of framework commands ("plugin:<plugin>|<command>").
struct PermissionSet {
    std::string name;
    std::vector<std::string> commands;
};

// The access lists of the framework's own commands. The program's command
// table is not subject to them.
struct AccessLists {
    std::string capability;
    std::vector<std::string> windows;            // the windows the capability applies to
    std::vector<PermissionSet> permission_sets;  // granted by the capability
    std::vector<std::string> extra_commands;     // allowed beside the sets
    std::vector<std::string> open_url_scope;     // patterns, '*' matches any run of characters
};

// Where the installed files lie, relative to the resource folder (or, for
// `install_lang_file`, to the executable's folder).
struct ResourceLayout {
    std::string companion_executable;  // file name, also used to end it at exit
    std::filesystem::path companion;
    std::filesystem::path driver_installer;
    std::vector<std::filesystem::path> gif_folders;  // in lookup order
    std::vector<std::string> builtin_gifs;
    std::filesystem::path log_file;
    std::filesystem::path install_lang_file;
};

struct AppContext {
    Identity identity;
    std::vector<WindowConfig> windows;
    std::string content_security_policy;
    RgbaImage default_window_icon;
    std::string asset_origin;  // the origin the embedded front end is served from
    AccessLists access;
    ResourceLayout resources;
};

AppContext build_app_context();

// The window configured under `label`, or null.
const WindowConfig* find_window(const AppContext& context, std::string_view label);

// True when the framework command `name` is granted to the window `window`.
bool framework_command_allowed(const AccessLists& access, std::string_view window,
                               std::string_view name);

// True when `url` matches one of the patterns; '*' matches any run of
// characters, everything else matches itself exactly.
bool matches_url_scope(const std::vector<std::string>& scope, std::string_view url);

}  // namespace veltra::app
