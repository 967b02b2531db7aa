#pragma once
// The program a user starts (Unix). It offers this start's command line to a
// running instance through the instance's local socket and, when none
// answers, replaces itself with the desktop host beside it. It loads none of
// the host's libraries, so that a second start ends quickly; the host repeats
// the check under its lock file and cleans up a socket left behind.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/hand_over.hpp"

namespace veltra::app::launcher {

// The host's executable, beside the launcher (its OUTPUT_NAME in CMake).
inline constexpr std::string_view kHostFileName = "veltramonde-host";

// What the name of the instance's socket depends on.
struct SocketPlaces {
    std::string identifier;
    std::string user;
    std::optional<std::string> runtime_folder;  // XDG_RUNTIME_DIR
    std::optional<std::string> temp_folder;     // TMPDIR
};

SocketPlaces socket_places_from_environment();

// The file the host's instance server listens on, found the way the host's
// local socket finds it.
std::string instance_socket_path(const SocketPlaces& places);

enum class HandOverOutcome { HandedOver, NoInstance };

// HandedOver as soon as an instance accepted the connection: it runs, so this
// start ends even if not every byte could be written. A socket that is not
// this user's, or lies in a folder that others can write, is not tried.
HandOverOutcome hand_over(const std::string& socket_path, const HandOver& hand_over);

std::filesystem::path host_beside(const std::filesystem::path& launcher);

// Returns 0 after a hand-over; otherwise does not return unless the host
// cannot be started.
int run(int argc, char** argv);

}  // namespace veltra::app::launcher
