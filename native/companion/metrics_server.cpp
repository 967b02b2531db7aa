/*
 * Binds a listening socket on the loopback address and runs a one-thread event loop that accepts
 * connections and hands each to a Connection sharing `serving` and `table`. When the table is at
 * capacity, or the system runs out of descriptors or memory, the connection the table names next
 * to go is closed to make room. The most connections open at once is tracked in `crowd`, and once
 * enough of them have gone a one-second watch calls `give_back`. The order is bind(), then serve()
 * on one thread; stop() may come from any other thread and posts the shutdown onto the loop.
 */
#include "companion/metrics_server.hpp"

#include <fmt/format.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>

#include "companion/connection_table.hpp"
#include "companion/http_connection.hpp"
#include "companion/listen_socket.hpp"

namespace veltra::companion {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Out of descriptors or memory, a connection that waits can give way; the
// accept is tried again after a pause rather than at once.
constexpr std::chrono::milliseconds accept_retry_pause{10};

// How often the connections gone are counted while many are or were open.
constexpr std::chrono::seconds leaving_watch_period{1};

// These errors mean the process or system is short of descriptors or memory, so accept waits and
// makes room; any other accept error just drops that attempt.
bool lacks_resources(const boost::system::error_code& error) {
    return error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
           error == asio::error::no_memory || error == std::errc::too_many_files_open_in_system;
}

}  // namespace

struct MetricsServer::Impl {
    // The announcement is built once, e.g. an idle limit of 5 s and 1000 requests give "timeout=5,
    // max=1000"; capacity is at least 1 and at most what the system allows, e.g. 4096 asked with
    // 1000 allowed gives 1000.
    Impl(BodyProvider body, ConnectionLimits limits, GiveBack give_back_memory)
        : serving{.limits = limits,
                  .metrics = std::move(body),
                  .keep_alive = fmt::format(
                      "timeout={}, max={}",
                      std::chrono::duration_cast<std::chrono::seconds>(limits.idle).count(),
                      limits.requests_per_connection)},
          table(limits.grace),
          capacity(std::max<std::size_t>(
              1, std::min(limits.connections, connections_the_system_allows()))),
          give_back(std::move(give_back_memory)) {}

    void accept();
    void make_room();
    void close_everything();
    void note_crowd();
    void watch_for_leaving();

    // The connections refer to both, and the event loop ends them: these two
    // come first so that they outlive it.
    Serving serving;
    ConnectionTable table;
    std::size_t capacity;
    asio::io_context events{1};
    // Declared after `events`, so the acceptor and timers are destroyed before the context they
    // belong to.
    tcp::acceptor acceptor{events};
    asio::steady_timer accept_retry{events};
    // The most connections open since memory was last handed back, and the
    // watch for enough of them to go, which runs while that many were open.
    std::size_t crowd = 0;
    GiveBack give_back;
    asio::steady_timer leaving_watch{events};
    // Keeps a single leaving watch running: note_crowd starts one only when this is false.
    bool watching = false;
    // Atomic because stop() sets it from another thread while serve() reads it.
    std::atomic<bool> stop_requested{false};
};

// With no connection open there is nothing to close.
void MetricsServer::Impl::make_room() {
    if (table.size() > 0) {
        table.next_to_go(ConnectionTable::Clock::now())->close();
    }
}

// With gone_before_giving_back at 100, the watch starts when the 100th connection is open at once.
void MetricsServer::Impl::note_crowd() {
    crowd = std::max(crowd, table.size());
    if (crowd >= serving.limits.gone_before_giving_back && !watching) {
        watching = true;
        watch_for_leaving();
    }
}

// Each tick compares the peak with those still open, e.g. crowd 150, enough 100 and 40 open: 110
// have gone, so memory is handed back, crowd drops to 40, and the watch ends because 40 < 100.
void MetricsServer::Impl::watch_for_leaving() {
    leaving_watch.expires_after(leaving_watch_period);
    leaving_watch.async_wait([this](boost::system::error_code error) {
        // A cancel from close_everything, or a closed acceptor, ends the watch and clears the flag
        // so none is left marked as running.
        if (error || !acceptor.is_open()) {
            watching = false;
            return;
        }
        const std::size_t enough = serving.limits.gone_before_giving_back;
        if (crowd - table.size() >= enough) {
            give_back();
            crowd = table.size();
        }
        watching = crowd >= enough;
        if (watching) {
            watch_for_leaving();
        }
    });
}

// Each completion arms the next accept, except after shutdown; a shortage of resources arms it
// only after the retry pause.
void MetricsServer::Impl::accept() {
    acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
        // Not re-arming here lets run() return once the connections and timers have finished.
        if (!acceptor.is_open() || error == asio::error::operation_aborted) {
            return;
        }
        if (lacks_resources(error)) {
            // Closing a waiting connection gives up its resources before the retry.
            make_room();
            accept_retry.expires_after(accept_retry_pause);
            accept_retry.async_wait([this](boost::system::error_code waited) {
                if (!waited) {
                    accept();
                }
            });
            return;
        }
        if (!error) {
            // At capacity the one next to go is closed first, so the new connection takes its
            // place.
            if (table.size() >= capacity) {
                make_room();
            }
            std::make_shared<Connection>(std::move(socket), serving, table)->start();
            note_crowd();
        }
        accept();
    });
}

// Runs on the loop thread, posted there by stop(): closing the acceptor aborts the pending accept,
// the cancels end both timer waits, and the connections are closed in the order the table gives.
void MetricsServer::Impl::close_everything() {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    accept_retry.cancel();
    leaving_watch.cancel();
    while (table.size() > 0) {
        table.next_to_go(ConnectionTable::Clock::now())->close();
    }
}

MetricsServer::MetricsServer(BodyProvider body, ConnectionLimits limits, GiveBack give_back)
    : impl_(std::make_unique<Impl>(std::move(body), limits, std::move(give_back))) {}

MetricsServer::~MetricsServer() = default;

// Port 0 lets the system pick one; the port actually taken, e.g. 54321, is read back from the
// socket and kept in `serving.port`.
std::expected<int, std::string> MetricsServer::bind(int port) {
    auto& acceptor = impl_->acceptor;
    const tcp::endpoint endpoint(asio::ip::make_address_v4(loopback_address),
                                 static_cast<unsigned short>(port));
    boost::system::error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (!error) {
        // Set between open and bind so the bind itself cannot share the port.
        make_port_exclusive(acceptor);
        acceptor.bind(endpoint, error);
    }
    if (!error) {
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    // The acceptor is closed on any failure, so a later serve() finds it not open and returns at
    // once.
    if (error) {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        return std::unexpected(fmt::format(
            "cannot listen on {}:{}: the port is taken or not permitted", loopback_address, port));
    }
    impl_->serving.port = acceptor.local_endpoint(error).port();
    return impl_->serving.port;
}

// Blocks in run() until close_everything has left the loop with no work.
void MetricsServer::serve() {
    if (!impl_->acceptor.is_open() || impl_->stop_requested) {
        return;
    }
    impl_->accept();
    impl_->events.run();
}

void MetricsServer::stop() {
    // A serve() that has not begun runs this first and so returns at once.
    impl_->stop_requested = true;
    // Only the flag is touched from the calling thread; everything else happens on the loop
    // thread.
    asio::post(impl_->events, [impl = impl_.get()] { impl->close_everything(); });
}

}  // namespace veltra::companion
