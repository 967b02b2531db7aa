#include "platform/linux/child_reaper.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/linux/pidfd.hpp"

namespace veltra::platform {

namespace {

constexpr std::chrono::milliseconds kTerminateLimit{5000};

std::string os_error_text(int error) {
    return std::system_category().message(error);
}

// A child killed by SIGKILL after our signal went out was ended by us; any
// other status is the child's own, even when our signal reached it as it
// ended (a zombie takes signals).
DetachedExit exit_of(ProcessId pid, const siginfo_t& info, bool signalled) {
    const bool by_signal = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
    const bool ours = signalled && by_signal && info.si_status == SIGKILL;
    return DetachedExit{pid, info.si_status, by_signal, ours};
}

std::expected<bool, std::string> kill_child(const FileDescriptor& pidfd) {
    if (send_signal(pidfd, SIGKILL)) {
        return true;
    }
    if (errno == ESRCH) {
        return false;  // collected by someone else: it ended without our signal
    }
    return std::unexpected(os_error_text(errno));
}

// Collects the child when it has ended; its status is lost when someone
// else collected it first.
auto looker(ProcessId pid) {
    return [pid](const FileDescriptor& pidfd, bool signalled) -> std::optional<Ended> {
        siginfo_t info{};
        int waited = 0;
        do {
            waited = ::waitid(P_PIDFD, static_cast<id_t>(pidfd.get()), &info, WEXITED | WNOHANG);
        } while (waited != 0 && errno == EINTR);
        if (waited == 0 && info.si_pid == 0) {
            return std::nullopt;
        }
        if (waited != 0) {
            return Ended{};
        }
        return Ended{exit_of(pid, info, signalled)};
    };
}

}  // namespace

ChildReaper::~ChildReaper() {
    if (thread_.joinable()) {
        stopping_ = true;
        wake();
        thread_.join();
    }
}

std::expected<void, std::string> ChildReaper::watch(pid_t pid, ExitHandler on_exit) {
    FileDescriptor pidfd = open_pidfd(pid);
    if (!pidfd.is_open()) {
        return std::unexpected(os_error_text(errno));
    }
    if (auto started = start_thread(); !started) {
        return started;
    }
    children_.add(pid, std::move(pidfd), std::move(on_exit));
    wake();
    return {};
}

std::expected<void, std::string> ChildReaper::terminate(ProcessId pid) {
    return children_.end(pid, kill_child, looker(pid), kTerminateLimit);
}

std::expected<void, std::string> ChildReaper::start_thread() {
    std::lock_guard lock(start_mutex_);
    if (thread_.joinable()) {
        return {};
    }
    wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_.is_open()) {
        return std::unexpected(os_error_text(errno));
    }
    try {
        thread_ = std::thread([this] { poll_children(); });
    } catch (const std::system_error& failure) {
        return std::unexpected(failure.code().message());
    }
    return {};
}

void ChildReaper::wake() {
    const std::uint64_t one = 1;
    // Fails only while the counter is full, when the reaper is woken already.
    [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
}

void ChildReaper::poll_children() {
    std::vector<pollfd> polled;
    std::vector<ProcessId> pids;
    while (!stopping_) {
        polled.assign(1, pollfd{wake_.get(), POLLIN, 0});
        pids.clear();
        // Only this thread collects the children and so closes their pidfds,
        // which stay open while it polls them.
        children_.each([&](ProcessId pid, const FileDescriptor& pidfd) {
            polled.push_back(pollfd{pidfd.get(), POLLIN, 0});
            pids.push_back(pid);
        });
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno != EINTR) {
                // Out of memory for the moment: try again later rather than spin.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            continue;
        }
        if (polled[0].revents != 0) {
            std::uint64_t count = 0;
            // Nothing to read means another read took the count: awake all the same.
            [[maybe_unused]] const ssize_t taken = ::read(wake_.get(), &count, sizeof count);
        }
        // By id, not by the polled descriptor: an on_exit may have ended
        // another child meanwhile, and collected it on this thread.
        for (std::size_t index = 1; index < polled.size(); ++index) {
            if (polled[index].revents != 0) {
                collect(pids[index - 1]);
            }
        }
    }
}

void ChildReaper::collect(ProcessId pid) {
    (void)children_.report(pid, looker(pid));
}

}  // namespace veltra::platform
