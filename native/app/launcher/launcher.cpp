/*
 * Decides what happens to a start on Unix. run packs argv and the current folder into a HandOver
 * and offers it on the socket path. That path is built from the app identifier, the user name,
 * XDG_RUNTIME_DIR and TMPDIR. After a hand-over, run returns 0; otherwise exec_host replaces the
 * process with the host beside the launcher. hand_over checks that the socket belongs to this user
 * before connecting with a 200 ms send timeout. It then writes the encoded hand-over under a 1 s
 * timeout, and Descriptor closes the socket on every return path.
 */
#include "app/launcher/launcher.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "app/context/app_context.hpp"
#include "app/core/private_folder.hpp"
#include "platform/folders.hpp"

namespace veltra::app::launcher {
namespace {

// As long as the host's own check waits.
constexpr std::chrono::milliseconds kConnectTimeout{200};
// The writing step gets a longer limit than the connect, since the instance is known to be running
// by then.
constexpr std::chrono::milliseconds kWriteTimeout{1000};
// The exit status used for both ways the host can fail to start.
constexpr int kCannotStartHost = 101;

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// An empty variable counts as unset, so XDG_RUNTIME_DIR="" is treated as though it were missing.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

bool set_send_timeout(int fd, std::chrono::milliseconds timeout) {
    timeval limit{};
    // Splits milliseconds into seconds and microseconds: 200 ms gives 0 s and 200000 µs; 1000 ms
    // gives 1 s and 0 µs.
    limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

bool connect_to(int fd, const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, which the zeroed address supplies, so a path
    // that would be truncated is refused.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    // A blocking connect waits at most the send timeout for room in the backlog.
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Only interrupted calls are retried; any other error, such as a refused connection on a
        // socket left behind, means no instance.
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // No SIGPIPE when the instance drops a hand-over it finds too long.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Any other error, such as the timeout or a closed peer, drops the remaining bytes
            // without a report.
            return;
        }
        // A partial send moves the view forward, so the next send continues with the unsent bytes.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::string current_folder() {
    std::error_code error;
    // On error the path is empty, so the hand-over then carries an empty folder.
    return std::filesystem::current_path(error).string();
}

[[noreturn]] void exec_host(char** argv) {
    const std::optional<std::filesystem::path> launcher =
        platform::system_folders().executable_path();
    if (!launcher) {
        std::fprintf(stderr, "cannot start the host: the program's own path is unknown\n");
        // Without the launcher's own path the host's location cannot be derived, so no exec is
        // tried.
        std::exit(kCannotStartHost);
    }
    const std::filesystem::path host = host_beside(*launcher);
    // The same arguments, the program name included: the host sees this start as its own.
    ::execv(host.c_str(), argv);
    // execv only returns on failure, so reaching this line always means the host did not start.
    std::fprintf(stderr, "cannot start %s: %s\n", host.c_str(), std::strerror(errno));
    std::exit(kCannotStartHost);
}

}  // namespace

SocketPlaces socket_places_from_environment() {
    // A user name that cannot be found becomes "unknown" rather than failing.
    return {std::string(kAppIdentifier), platform::system_folders().user_name().value_or("unknown"),
            variable("XDG_RUNTIME_DIR"), variable("TMPDIR")};
}

std::string instance_socket_path(const SocketPlaces& places) {
    return instance_socket_file(places.identifier, places.user, places.runtime_folder,
                                places.temp_folder)
        .string();
}

HandOverOutcome hand_over(const std::string& socket_path, const HandOver& hand_over) {
    // Someone else's listener must not receive this start's command line.
    if (socket_path.empty() || !check_own_socket(socket_path, ::getuid())) {
        return HandOverOutcome::NoInstance;
    }
    const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0 || !set_send_timeout(socket.get(), kConnectTimeout) ||
        !connect_to(socket.get(), socket_path)) {
        return HandOverOutcome::NoInstance;
    }
    // If the longer timeout cannot be set nothing is written, yet the result is still HandedOver
    // because an instance accepted.
    if (set_send_timeout(socket.get(), kWriteTimeout)) {
        send_all(socket.get(), encode_hand_over(hand_over));
    }
    return HandOverOutcome::HandedOver;
}

std::filesystem::path host_beside(const std::filesystem::path& launcher) {
    return launcher.parent_path() / kHostFileName;
}

int run(int argc, char** argv) {
    HandOver this_start{std::vector<std::string>(argv, argv + argc), current_folder()};
    if (hand_over(instance_socket_path(socket_places_from_environment()), this_start) ==
        HandOverOutcome::HandedOver) {
        return 0;
    }
    // exec_host never returns, so this branch needs no return value.
    exec_host(argv);
}

}  // namespace veltra::app::launcher
