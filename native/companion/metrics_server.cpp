#include "companion/metrics_server.hpp"

#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <thread>

namespace veltra::companion {
namespace {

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
    httplib::Server server;
    int port = 0;
    std::atomic<bool> serving{false};
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> listened{false};
};

MetricsServer::MetricsServer(BodyProvider body) : impl_(std::make_unique<Impl>(std::move(body))) {
    auto& server = impl_->server;
    server.set_socket_options(exclusive_port);
    server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            if (!request.has_header("Host") ||
                host_allowed(request.get_header_value("Host"), impl_->port)) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            response.status = 403;
            response.set_content("forbidden", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        });
    server.Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
        const auto latest = impl_->body ? impl_->body() : nullptr;
        response.set_header("Cache-Control", "no-store");
        response.set_content(latest ? *latest : std::string("{}"), "application/json");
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
}

}  // namespace veltra::companion
