/*
 * Checks answer_framework_command against the built context. plugin:app commands from the "main"
 * window are answered with JSON strings taken from the context. Other plugin commands are "not
 * available" or "not allowed", and any call from another window is "not allowed". A name that is
 * not a framework command, including "Plugin:" with a capital letter, gives nullopt, so another
 * handler can take it.
 */
#include "app/core/framework_commands.hpp"

#include <gtest/gtest.h>

namespace veltra::app {
namespace {

TEST(FrameworkCommandsTest, Answers) {
    const AppContext context = build_app_context();
    struct Case {
        std::string_view window;
        std::string_view name;
        std::optional<FrameworkAnswer> answer;
    };
    const Case cases[] = {
        {"main", "plugin:app|version", FrameworkAnswer("\"2.4.9\"")},
        {"main", "plugin:app|name", FrameworkAnswer("\"VELTRAMONDE\"")},
        {"main", "plugin:app|identifier", FrameworkAnswer("\"com.qorvworks\"")},
        {"main", "plugin:window|inner_size",
         FrameworkAnswer(std::unexpected("Command plugin:window|inner_size is not available"))},
        {"main", "plugin:global-shortcut|register",
         FrameworkAnswer(
             std::unexpected("Command plugin:global-shortcut|register is not available"))},
        {"main", "plugin:shell|execute",
         FrameworkAnswer(std::unexpected("Command plugin:shell|execute not allowed"))},
        {"other", "plugin:app|version",
         FrameworkAnswer(std::unexpected("Command plugin:app|version not allowed"))},
        {"main", "read_install_lang", std::nullopt},
        {"main", "Plugin:app|version", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(answer_framework_command(context, c.window, c.name), c.answer) << c.name;
    }
}

}  // namespace
}  // namespace veltra::app
