/*
 * On Unix, turns SIGTERM, SIGINT and SIGHUP into calls on the event loop's thread. The handler
 * writes each signal number as one byte into a socket pair, found through a global atomic
 * descriptor, and a QSocketNotifier on the other end reads the bytes and calls the callback. On
 * Windows the class does nothing and reports itself inactive.
 */
#include "app/host/framework/exit_signals.hpp"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <QSocketNotifier>
#endif

namespace veltra::app::framework {

#if defined(_WIN32)

struct ExitSignals::Parts {};

ExitSignals::ExitSignals(std::function<void(int)>) {}
ExitSignals::~ExitSignals() = default;
bool ExitSignals::active() const {
    return false;
}

#else

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The writing end for the handler; -1 while nobody listens.
std::atomic<int> signal_pipe{-1};

extern "C" void note_signal(int signal) {
    // errno is saved and restored because write may change it under the code the signal
    // interrupted.
    const int saved = errno;
    const int fd = signal_pipe.load();
    if (fd >= 0) {
        const auto number = static_cast<unsigned char>(signal);
        // Full socket: the signals already waiting will end the process.
        (void)!::write(fd, &number, 1);
    }
    errno = saved;
}

}  // namespace

struct ExitSignals::Parts {
    int fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void(int)> on_signal;
    bool active = false;
};

ExitSignals::ExitSignals(std::function<void(int)> on_signal) : parts_(std::make_unique<Parts>()) {
    parts_->on_signal = std::move(on_signal);
    // Non-blocking ends keep the handler's write and the drain loop from waiting; if the pair
    // fails, no handler is installed and active() stays false.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, parts_->fds) != 0) {
        return;
    }
    parts_->notifier = std::make_unique<QSocketNotifier>(parts_->fds[1], QSocketNotifier::Read);
    QObject::connect(parts_->notifier.get(), &QSocketNotifier::activated, [parts = parts_.get()] {
        unsigned char number = 0;
        // Each activation drains every waiting byte; the loop stops when read on the empty
        // non-blocking socket fails.
        while (::read(parts->fds[1], &number, 1) == 1) {
            parts->on_signal(number);
        }
    });
    // The descriptor is published before the handlers go in, so the first signal already has
    // somewhere to write.
    signal_pipe.store(parts_->fds[0]);
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    parts_->active = true;
    for (const int signal : kSignals) {
        // active stays true only if all three installations succeed.
        parts_->active = ::sigaction(signal, &action, nullptr) == 0 && parts_->active;
    }
}

ExitSignals::~ExitSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals) {
        ::sigaction(signal, &action, nullptr);
    }
    // The handlers are reset and the descriptor cleared before the sockets close, so a late signal
    // never writes to a closed descriptor.
    signal_pipe.store(-1);
    parts_->notifier.reset();
    for (const int fd : parts_->fds) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool ExitSignals::active() const {
    return parts_->active;
}

#endif

}  // namespace veltra::app::framework
