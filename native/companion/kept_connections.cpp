/*
 * Serves each accepted socket through one ConnectionStream that keeps received bytes across
 * requests, so bytes of a next request that arrived early are not lost. process_and_close_socket
 * records the socket in open_ under mutex_, then loops: it sleeps in poll until the next request's
 * first bytes come (first_request_ for the first, the keep-alive timeout after), hands the request
 * to httplib's process_request, and stops on a failed answer, a request that closes, the
 * keep-alive count or a server stop. end_connections shuts down every recorded socket so that
 * these waits end at once. The small wrappers at the top hide the differences between WSAPoll and
 * poll, send and recv.
 */
#include "companion/kept_connections.hpp"

#ifndef _WIN32
#include <poll.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace veltra::companion {
namespace {

using std::chrono::milliseconds;

#ifdef _WIN32
using PollEntry = WSAPOLLFD;
int poll_one(PollEntry& entry, int wait_ms) {
    return ::WSAPoll(&entry, 1, wait_ms);
}
// Always false here, so the retry loop in ready never repeats on Windows.
bool interrupted() {
    return false;
}
// The Windows call takes an int length, so a larger write is cut to INT_MAX bytes and the caller
// sees fewer bytes sent than it asked for.
int send_some(socket_t sock, const char* data, std::size_t size) {
    return ::send(sock, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
}
int receive_some(socket_t sock, char* data, std::size_t size) {
    return ::recv(sock, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
}
void shut_down(socket_t sock) {
    ::shutdown(sock, SD_BOTH);
}
void close_socket(socket_t sock) {
    ::closesocket(sock);
}
#else
using PollEntry = pollfd;
int poll_one(PollEntry& entry, int wait_ms) {
    return ::poll(&entry, 1, wait_ms);
}
bool interrupted() {
    return errno == EINTR;
}
// MSG_NOSIGNAL makes a write to a peer that has gone fail with an error instead of raising
// SIGPIPE.
ssize_t send_some(socket_t sock, const char* data, std::size_t size) {
    return ::send(sock, data, size, MSG_NOSIGNAL);
}
ssize_t receive_some(socket_t sock, char* data, std::size_t size) {
    return ::recv(sock, data, size, 0);
}
// Shutting down both directions ends a poll or recv that waits on this socket, which
// end_connections relies on.
void shut_down(socket_t sock) {
    ::shutdown(sock, SHUT_RDWR);
}
void close_socket(socket_t sock) {
    ::close(sock);
}
#endif

// Whether `events` come on the socket within `wait`.
bool ready(socket_t sock, short events, milliseconds wait) {
    PollEntry entry{};
    entry.fd = sock;
    entry.events = events;
    int result = 0;
    // A poll cut short by a signal is started again with the whole wait. A timeout (0) and an
    // error (below 0) both read as not ready.
    do {
        result = poll_one(entry, static_cast<int>(wait.count()));
    } while (result < 0 && interrupted());
    return result > 0;
}

milliseconds wait_of(time_t seconds, time_t microseconds) {
    // Sub-millisecond parts are dropped: 5 s and 250000 µs give 5250 ms, and 999 µs alone gives 0.
    return milliseconds(seconds * 1000 + microseconds / 1000);
}

enum class End { Peer, Local };

// The numeric address and port of one end of a connection; left as they are
// when the system cannot tell.
void address_of(socket_t sock, End end, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* named = reinterpret_cast<sockaddr*>(&address);
    // length goes in as the room in address and comes back as the size the system filled.
    if ((end == End::Peer ? ::getpeername(sock, named, &length)
                          : ::getsockname(sock, named, &length)) != 0) {
        return;
    }
    std::array<char, INET6_ADDRSTRLEN> text{};
    const void* bytes = nullptr;
    // Only IPv4 and IPv6 are turned into text; any other family leaves ip and port as they were.
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        bytes = &v4.sin_addr;
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        bytes = &v6.sin6_addr;
        port = ntohs(v6.sin6_port);
    } else {
        return;
    }
    if (::inet_ntop(address.ss_family, bytes, text.data(), text.size()) != nullptr) {
        ip = text.data();
    }
}

}  // namespace

// One stream for the whole connection, so that bytes of a request that came
// with the one before are not lost between them.
class ConnectionStream final : public httplib::Stream {
  public:
    ConnectionStream(socket_t sock, milliseconds read_wait, milliseconds write_wait)
        : sock_(sock), read_wait_(read_wait), write_wait_(write_wait) {}

    // True while bytes of the last recv are still not handed out.
    bool has_buffered_bytes() const { return offset_ < filled_; }

    // Waits for the next request's first bytes, `wait` at the most.
    bool await_bytes(milliseconds wait) const {
        // Bytes already held count as ready without a poll, so a request that came together with
        // the previous one is served at once.
        return has_buffered_bytes() || ready(sock_, POLLIN, wait);
    }

    bool is_readable() const override { return await_bytes(read_wait_); }
    bool is_writable() const override { return ready(sock_, POLLOUT, write_wait_); }

    // Refills only when the held bytes are used up, with one recv of up to 4096 bytes: -1 when
    // nothing comes within the read wait, 0 when the peer closed, the recv error otherwise. If
    // recv got 300 bytes and httplib asks for 100 at a time, the next three calls are served from
    // the buffer and the fourth calls recv again.
    ssize_t read(char* ptr, size_t size) override {
        if (!has_buffered_bytes()) {
            if (!is_readable()) {
                return -1;
            }
            const auto got = receive_some(sock_, buffer_.data(), buffer_.size());
            if (got <= 0) {
                return got;
            }
            // offset_ and filled_ change only after a recv that got bytes, so a failed one leaves
            // the buffer empty as it was.
            offset_ = 0;
            filled_ = static_cast<std::size_t>(got);
        }
        const std::size_t count = std::min(size, filled_ - offset_);
        std::memcpy(ptr, buffer_.data() + offset_, count);
        offset_ += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        // May send fewer bytes than asked; the count is returned as it is.
        return send_some(sock_, ptr, size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address_of(sock_, End::Peer, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address_of(sock_, End::Local, ip, port);
    }

    socket_t socket() const override { return sock_; }

  private:
    socket_t sock_;
    milliseconds read_wait_;
    milliseconds write_wait_;
    // One per connection; it lives as long as the stream, which is local to
    // process_and_close_socket.
    std::array<char, 4096> buffer_{};
    std::size_t offset_ = 0;
    std::size_t filled_ = 0;
};

KeptConnectionsServer::KeptConnectionsServer(milliseconds first_request)
    : first_request_(first_request) {}

bool KeptConnectionsServer::stopping() const {
    // A stop shows as httplib's listening socket handle being INVALID_SOCKET; it is checked only
    // between requests, so a request already begun is still answered.
    return svr_sock_ == INVALID_SOCKET;
}

void KeptConnectionsServer::end_connections() {
    // Sockets are shut down, not closed: the thread serving each one still erases and closes it.
    // The lock keeps this from reaching a socket already closed, because the erase takes the same
    // lock and comes first.
    std::lock_guard lock(mutex_);
    for (const socket_t sock : open_) {
        shut_down(sock);
    }
}

bool KeptConnectionsServer::process_and_close_socket(socket_t sock) {
    {
        std::lock_guard lock(mutex_);
        // Recorded before the first wait so that end_connections can end that wait too.
        open_.insert(sock);
    }
    ConnectionStream stream(sock, wait_of(read_timeout_sec_, read_timeout_usec_),
                            wait_of(write_timeout_sec_, write_timeout_usec_));
    // A keep-alive count of 0 still lets one request through.
    const std::size_t most = std::max<std::size_t>(keep_alive_max_count_, 1);
    // Stays true when no request ever comes, so a connection closed while idle is still reported
    // as handled.
    bool answered = true;
    for (std::size_t served = 0; served < most && !stopping(); ++served) {
        // The first request gets first_request_; each later one gets the keep-alive timeout, whole
        // seconds only: 5 becomes 5000 ms.
        const milliseconds wait =
            served == 0 ? first_request_ : milliseconds(keep_alive_timeout_sec_ * 1000);
        // A wait ended by end_connections' shutdown is not taken as a request once the server is
        // stopping.
        if (!stream.await_bytes(wait) || stopping()) {
            break;
        }
        // The last answer a connection gets says "Connection: close", and only
        // after such an answer does this side close it.
        const bool last = served + 1 == most;
        bool closed_by_request = false;
        answered = process_request(stream, last, closed_by_request, nullptr);
        // closed_by_request is set by httplib when the request itself asked to close the
        // connection.
        if (!answered || closed_by_request) {
            break;
        }
    }
    {
        std::lock_guard lock(mutex_);
        // Erased before the close, so end_connections never shuts down a handle the system may
        // already have given to a new socket.
        open_.erase(sock);
    }
    shut_down(sock);
    close_socket(sock);
    return answered;
}

}  // namespace veltra::companion
