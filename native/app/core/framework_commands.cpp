/*
 * Answers framework commands, the names starting with "plugin:", inside the bridge. Any other name
 * yields nothing so the caller sends it on; a framework command outside the window's access lists
 * is refused; the app plugin's version, name and identifier queries return identity fields as JSON
 * strings; any other granted one is reported not available.
 */
#include "app/core/framework_commands.hpp"

#include "app/core/json_text.hpp"

namespace veltra::app {

bool is_framework_command(std::string_view name) {
    return name.starts_with("plugin:");
}

std::string not_allowed_text(std::string_view name) {
    return "Command " + std::string(name) + " not allowed";
}

std::string not_available_text(std::string_view name) {
    return "Command " + std::string(name) + " is not available";
}

std::optional<FrameworkAnswer> answer_framework_command(const AppContext& context,
                                                        std::string_view window,
                                                        std::string_view name) {
    if (!is_framework_command(name)) {
        return std::nullopt;
    }
    // The access check comes before the name lookup, so a refused window gets the same answer for
    // known and unknown commands.
    if (!framework_command_allowed(context.access, window, name)) {
        return std::unexpected(not_allowed_text(name));
    }
    if (name == "plugin:app|version") {
        return json_string(context.identity.version);
    }
    if (name == "plugin:app|name") {
        return json_string(context.identity.product_name);
    }
    if (name == "plugin:app|identifier") {
        return json_string(context.identity.identifier);
    }
    return std::unexpected(not_available_text(name));
}

}  // namespace veltra::app
