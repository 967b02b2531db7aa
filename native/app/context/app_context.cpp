/*
 * Assembles the compiled-in AppContext from constant pieces and answers the host's lookups on it.
 * build_app_context fills the identity, the single main window, the content security policy, the
 * drawn icon, the asset origin, the access lists and the resource layout, each from a local helper
 * that returns a fresh value. find_window, framework_command_allowed and matches_url_scope only
 * read an already built context or list and keep no state of their own.
 */
#include "app/context/app_context.hpp"

#include <algorithm>

#include "app/context/default_icon.hpp"

namespace veltra::app {
namespace {

// The only window: a fixed 1450 x 850 logical size that cannot be resized or maximized,
// transparent and always on top. Every flag not set here keeps its WindowConfig default, so
// create_at_start and centered stay true.
WindowConfig main_window() {
    WindowConfig window;
    // This label must also appear in access.windows, or framework_command_allowed refuses every
    // framework command to this window.
    window.label = "main";
    // Same text as kEntryPage in assets.hpp. The two are separate literals, so changing one leaves
    // the other as it is.
    window.entry_page = "/index.html";
    window.title = "VELTRAMONDE";
    window.inner_size = {1450, 850};
    window.min_inner_size = {1400, 820};
    window.resizable = false;
    window.maximizable = false;
    window.transparent = true;
    window.always_on_top = true;
    return window;
}

// Builds "plugin:<plugin>|<name>" strings in the order given; for example ("event", {"listen"})
// gives "plugin:event|listen". Duplicate names are kept.
std::vector<std::string> plugin_commands(std::string_view plugin,
                                         std::initializer_list<std::string_view> names) {
    std::vector<std::string> commands;
    commands.reserve(names.size());
    for (std::string_view name : names) {
        commands.push_back("plugin:" + std::string(plugin) + "|" + std::string(name));
    }
    return commands;
}

// Queries and harmless operations of the framework's own facilities.
std::vector<PermissionSet> default_permission_sets() {
    // The sets are searched linearly by granted_by_sets with exact, case-sensitive string
    // comparison, so each name must be spelled exactly as the page sends it.
    return {
        {"core:path:default",
         plugin_commands("path", {"resolve_directory", "resolve", "normalize", "join", "dirname",
                                  "extname", "basename", "is_absolute"})},
        {"core:event:default", plugin_commands("event", {"listen", "unlisten", "emit", "emit_to"})},
        {"core:window:default", plugin_commands("window", {"get_all_windows",
                                                           "scale_factor",
                                                           "inner_position",
                                                           "outer_position",
                                                           "inner_size",
                                                           "outer_size",
                                                           "is_fullscreen",
                                                           "is_minimized",
                                                           "is_maximized",
                                                           "is_focused",
                                                           "is_decorated",
                                                           "is_resizable",
                                                           "is_maximizable",
                                                           "is_minimizable",
                                                           "is_closable",
                                                           "is_visible",
                                                           "title",
                                                           "current_monitor",
                                                           "primary_monitor",
                                                           "available_monitors",
                                                           "theme"})},
        {"core:webview:default",
         plugin_commands("webview", {"get_all_webviews", "webview_position", "webview_size"})},
        {"core:app:default", plugin_commands("app", {"version", "name", "identifier"})},
        {"core:image:default",
         plugin_commands("image", {"new", "from_bytes", "from_path", "rgba", "size"})},
        {"core:resources:default", plugin_commands("resources", {"close"})},
        {"core:menu:default", plugin_commands("menu", {"new", "append", "prepend", "insert",
                                                       "items", "get", "is_enabled", "text"})},
        {"core:tray:default",
         plugin_commands("tray", {"new", "get_by_id", "set_tooltip", "set_visible", "set_title"})},
    };
}

AccessLists access_lists() {
    AccessLists access;
    access.capability = "default";
    access.windows = {"main"};
    access.permission_sets = default_permission_sets();
    // The opener commands come first and the global-shortcut ones are appended after them. Order
    // does not matter to the lookup, which scans the whole list.
    access.extra_commands = plugin_commands("opener", {"open_url", "reveal_item_in_dir"});
    // Granted, but no global-shortcut facility is installed.
    for (std::string& command :
         plugin_commands("global-shortcut", {"register", "unregister", "is_registered"})) {
        access.extra_commands.push_back(std::move(command));
    }
    access.open_url_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
    return access;
}

ResourceLayout resource_layout() {
    ResourceLayout layout;
    layout.companion_executable = "RirerozoRezoduvAduriva.exe";
    // The path is derived from companion_executable, so the bare file name and the path always
    // name the same file.
    layout.companion = std::filesystem::path("resources") / layout.companion_executable;
    layout.driver_installer = std::filesystem::path("resources") / "PawnIO_setup.exe";
    layout.gif_folders = {std::filesystem::path("images"),
                          std::filesystem::path("resources") / "images"};
    layout.builtin_gifs = {"1.gif", "2.gif", "3.gif", "4.gif"};
    layout.log_file = std::filesystem::path("resources") / "logs" / "app.log";
    layout.install_lang_file = "install_lang.txt";
    return layout;
}

// True when any set lists exactly `name`; with no sets, or with `name` in none of them, it is
// false.
bool granted_by_sets(const AccessLists& access, std::string_view name) {
    return std::ranges::any_of(access.permission_sets, [&](const PermissionSet& set) {
        return std::ranges::find(set.commands, name) != set.commands.end();
    });
}

}  // namespace

AppContext build_app_context() {
    AppContext context;
    // Identity fields in declaration order: product name, version, identifier, description. The
    // identifier is taken from kAppIdentifier, so the launcher and the context use the same key.
    context.identity = {"VELTRAMONDE", "2.4.9", std::string(kAppIdentifier),
                        "一款桌面硬件监控工具"};
    context.windows.push_back(main_window());
    context.content_security_policy =
        "default-src 'self'; connect-src 'self' http://localhost:7117 http://127.0.0.1:7117";
    context.default_window_icon = draw_default_window_icon();
    context.asset_origin = "app://localhost";
    context.access = access_lists();
    context.resources = resource_layout();
    return context;
}

const WindowConfig* find_window(const AppContext& context, std::string_view label) {
    // Matches on the label through a projection; if two windows share a label, the first one wins.
    // The pointer is valid only while `context.windows` is neither changed nor destroyed.
    const auto found = std::ranges::find(context.windows, label, &WindowConfig::label);
    return found == context.windows.end() ? nullptr : &*found;
}

bool framework_command_allowed(const AccessLists& access, std::string_view window,
                               std::string_view name) {
    // The window check comes first, so a window that is not listed is refused even a command that
    // a set grants.
    if (std::ranges::find(access.windows, window) == access.windows.end()) {
        return false;
    }
    return granted_by_sets(access, name) ||
           std::ranges::find(access.extra_commands, name) != access.extra_commands.end();
}

// An empty scope gives false. An empty url matches only a pattern that is empty or made of stars
// only, because the main loop is skipped and only trailing stars are consumed.
bool matches_url_scope(const std::vector<std::string>& scope, std::string_view url) {
    const auto matches = [url](std::string_view pattern) {
        // Greedy glob with backtracking to the last '*'.
        std::size_t p = 0, u = 0, star = std::string_view::npos, resume = 0;
        while (u < url.size()) {
            // Records the star and where in the url its run starts; the star first tries to match
            // nothing.
            if (p < pattern.size() && pattern[p] == '*') {
                star = p++;
                resume = u;
            } else if (p < pattern.size() && pattern[p] == url[u]) {
                ++p;
                ++u;
            } else if (star != std::string_view::npos) {
                p = star + 1;
                u = ++resume;
            } else {
                // With no earlier star, a mismatch is final; for example, "tel:*" against
                // "mailto:x" fails at the first character.
                return false;
            }
        }
        while (p < pattern.size() && pattern[p] == '*') {
            ++p;
        }
        return p == pattern.size();
    };
    return std::ranges::any_of(scope, matches);
}

}  // namespace veltra::app
