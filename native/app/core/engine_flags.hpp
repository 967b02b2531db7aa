#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::app {

// The web engine slows a hidden page's timers down, to one wake-up a second
// at once and to one a minute after five minutes. The tray is where this
// application spends its life, and the page's timed work (the monitor tick,
// the capture and music steps) must keep its pace there: these switches stop
// the engine from throttling it.
inline constexpr std::array<std::string_view, 3> kKeepPaceWhenHiddenSwitches = {
    "--disable-background-timer-throttling",
    "--disable-renderer-backgrounding",
    "--disable-backgrounding-occluded-windows",
};

// On the command line, the engine's switches follow this word. The engine
// takes them only while its flags variable is not set; when it is set, it
// takes the variable alone.
inline constexpr std::string_view kEngineArgumentsSeparator = "--webEngineArgs";

// The user's flags text (the engine's flags variable) with each of `switches`
// appended that it does not give already. A switch counts as given in any form
// the engine accepts: with a value ("--name=x"), with one dash, in other
// letter case. The user's text is kept as it stands, quoted values included.
std::string merge_engine_flags(std::string_view user_flags,
                               std::span<const std::string_view> switches);

// The command line (program name first) with each of `switches` that the
// user's engine switches lack appended after the separator, which is added
// when it is missing.
std::vector<std::string> merge_engine_arguments(std::span<const std::string> arguments,
                                                std::span<const std::string_view> switches);

}  // namespace veltra::app
