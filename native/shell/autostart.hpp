#pragma once
// Starting the application at logon: the port every platform fills in, and
// the answers of the three autostart commands built on it.

#include <expected>
#include <string>
#include <string_view>

namespace veltra::shell {

// The name under which the application registers its autostart.
inline constexpr std::string_view autostart_name = "VELTRAMONDE";

struct AutostartFailure {
    enum class Step {
        ExecutablePath,  // the running program's path is not known
        Start,           // the tool (or the file operation) could not run
        Refused,         // it ran and said no
    };
    Step step;
    std::string cause;  // an operating-system text, or the tool's error output
};

template <class T>
using AutostartOutcome = std::expected<T, AutostartFailure>;

class Autostart {
  public:
    virtual ~Autostart() = default;
    // Registers the running program; an existing registration is replaced.
    virtual AutostartOutcome<void> enable() = 0;
    // Removes the registration; refused when there is none.
    virtual AutostartOutcome<void> disable() = 0;
    virtual AutostartOutcome<bool> is_enabled() = 0;
};

// The adapter of the platform the program was built for.
Autostart& system_autostart();

// The command answers: the success sentence or the error text.
std::expected<std::string, std::string> enable_autostart(Autostart& autostart);
std::expected<std::string, std::string> disable_autostart(Autostart& autostart);
std::expected<bool, std::string> check_autostart(Autostart& autostart);

}  // namespace veltra::shell
