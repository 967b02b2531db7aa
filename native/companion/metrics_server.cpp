#include "companion/metrics_server.hpp"

#include <fmt/format.h>
#include <httplib.h>

#include "companion/kept_connections.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <memory>
#include <thread>

namespace veltra::companion {
namespace {

// Requests carry no body; anything larger than this is refused unread.
constexpr std::size_t body_limit = 4096;
// Enough for a handful of clients that trickle their headers, beside the
// page's own polls.
constexpr std::size_t worker_count = 32;
// A request's bytes arrive at once on loopback; a stalled read is given up.
constexpr time_t read_timeout_seconds = 1;
constexpr time_t write_timeout_seconds = 2;
// A new connection's request comes at once on loopback; idle connections that
// send nothing must not hold the workers.
constexpr std::chrono::milliseconds first_request_wait{10};
// Kept connections wait in the kernel for the next request, so a page that
// polls once a second reuses its connection at no cost between the polls.
// The answers announce both figures; the last one says "Connection: close".
constexpr time_t keep_alive_seconds = 5;
constexpr std::size_t requests_per_connection = 1000;
// httplib listens with a backlog of 5: a burst of connections beyond it waits
// a second for the kernel's retry, whoever they are.
constexpr int listen_backlog = 128;

// httplib's default shares the port (SO_REUSEPORT on Linux, SO_REUSEADDR on
// Windows), so a second copy would start and split the requests with the
// first. A taken port must fail instead.
void exclusive_port(socket_t socket) {
    int yes = 1;
#ifdef _WIN32
    setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
#else
    // Lets a restart bind while old connections linger in TIME_WAIT; never a
    // port that a listener holds.
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    // Replacing httplib's options drops its TCP_NODELAY; without it the answer's
    // header and body, sent apart, wait ~40 ms for an acknowledgement on a
    // reused connection. Accepted connections inherit it from the listener.
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
}

std::uint64_t declared_length(const httplib::Request& request) {
    const auto text = request.get_header_value("Content-Length");
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return text.empty() ? 0 : UINT64_MAX;
    }
    return length;
}

// httplib buffers a body whole before any handler sees it (a chunked one
// without any limit), so a body too large is refused before it is read.
bool body_too_large(const httplib::Request& request) {
    return request.has_header("Transfer-Encoding") || declared_length(request) > body_limit;
}

// The 413, after which the connection closes: the unread body must not be
// taken for the next request. A provider that fails ends the connection once
// the answer is out.
void refuse_body(httplib::Response& response) {
    static constexpr std::string_view text = "payload too large";
    response.status = 413;
    response.set_header("Connection", "close");
    response.set_content_provider(text.size(), "text/plain",
                                  [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                      sink.write(text.data(), text.size());
                                      return false;
                                  });
}

// The answer from a provider of known length: httplib compresses a body set
// as text whenever the client asks (brotli costs ~15 times the rest of the
// request), and on loopback that buys nothing.
void answer_uncompressed(httplib::Response& response, std::shared_ptr<const std::string> body) {
    const auto size = body->size();
    response.set_content_provider(
        size, "application/json",
        [body = std::move(body)](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(body->data() + offset, length);
        });
}

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(
        a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// A page elsewhere could point its own host name at 127.0.0.1 and then read
// the answers as same-origin; the Host header gives that away.
bool host_allowed(std::string_view host, int port) {
    const auto with_port = fmt::format(":{}", port);
    if (host.ends_with(with_port)) {
        host.remove_suffix(with_port.size());
    }
    return host == loopback_address || same_text_ignoring_case(host, "localhost");
}

}  // namespace

struct MetricsServer::Impl {
    explicit Impl(BodyProvider provider) : body(std::move(provider)) {}

    BodyProvider body;
    KeptConnectionsServer server{first_request_wait};
    socket_t listener = INVALID_SOCKET;
    int port = 0;
    std::atomic<bool> serving{false};
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> listened{false};
};

MetricsServer::MetricsServer(BodyProvider body) : impl_(std::make_unique<Impl>(std::move(body))) {
    auto& server = impl_->server;
    server.set_socket_options([this](socket_t socket) {
        exclusive_port(socket);
        impl_->listener = socket;
    });
    server.new_task_queue = [] {
        return std::make_unique<httplib::ThreadPool>(worker_count).release();
    };
    server.set_read_timeout(read_timeout_seconds, 0);
    server.set_write_timeout(write_timeout_seconds, 0);
    server.set_keep_alive_timeout(keep_alive_seconds);
    server.set_keep_alive_max_count(requests_per_connection);
    server.set_payload_max_length(body_limit);
    server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            if (body_too_large(request)) {
                refuse_body(response);
                return httplib::Server::HandlerResponse::Handled;
            }
            if (!request.has_header("Host") ||
                host_allowed(request.get_header_value("Host"), impl_->port)) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            response.status = 403;
            response.set_content("forbidden", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        });
    server.Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
        auto latest = impl_->body ? impl_->body() : nullptr;
        response.set_header("Cache-Control", "no-store");
        answer_uncompressed(response,
                            latest ? std::move(latest) : std::make_shared<const std::string>("{}"));
    });
    server.set_post_routing_handler(
        [](const httplib::Request& request, httplib::Response& response) {
            // Every answer depends on Origin, also those that do not allow it.
            response.set_header("Vary", "Origin");
            if (request.get_header_value("Origin") == app_origin) {
                response.set_header("Access-Control-Allow-Origin", std::string(app_origin));
            }
        });
}

MetricsServer::~MetricsServer() {
    if (impl_->port == 0 || impl_->listened) {
        stop();
        return;
    }
    // Bound but never served: httplib closes its listening socket only from a
    // running loop, so run one just to end it.
    impl_->serving = true;
    std::thread loop([this] { impl_->server.listen_after_bind(); });
    stop();
    loop.join();
}

std::expected<int, std::string> MetricsServer::bind(int port) {
    auto& server = impl_->server;
    const int bound = port == 0 ? server.bind_to_any_port(loopback_address)
                                : (server.bind_to_port(loopback_address, port) ? port : -1);
    if (bound <= 0) {
        return std::unexpected(fmt::format(
            "cannot listen on {}:{}: the port is taken or not permitted", loopback_address, port));
    }
    impl_->port = bound;
    // Listening again only raises the backlog of the socket that httplib bound.
    ::listen(impl_->listener, listen_backlog);
    return bound;
}

void MetricsServer::serve() {
    if (impl_->port == 0) {
        return;
    }
    impl_->serving = true;
    if (!impl_->stop_requested) {
        impl_->listened = true;
        impl_->server.listen_after_bind();
    }
    impl_->serving = false;
}

void MetricsServer::stop() {
    // httplib's stop() only acts once its loop runs. A serve() that has not
    // begun yet sees the request and returns; one that has, is waited for.
    impl_->stop_requested = true;
    while (impl_->serving && !impl_->server.is_running()) {
        std::this_thread::yield();
    }
    impl_->server.stop();
    impl_->server.end_connections();
}

}  // namespace veltra::companion
