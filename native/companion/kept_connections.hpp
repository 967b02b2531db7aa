#pragma once
// An httplib server whose connections stay open between requests for as long
// as its answers say ("Keep-Alive: timeout=N, max=M"). httplib's own loop
// wakes every 10 ms while it waits for the next request, and closes the
// connection unannounced once that wait is over; this one sleeps in the
// kernel until the request comes, and closes only after an answer that said
// "Connection: close" or once the announced timeout has passed.

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <set>

namespace veltra::companion {

class KeptConnectionsServer final : public httplib::Server {
  public:
    // A new connection whose first request has not begun within
    // `first_request` is closed unanswered; later requests may follow within
    // the keep-alive timeout (set_keep_alive_timeout), up to the keep-alive
    // count, whose last answer says "Connection: close".
    explicit KeptConnectionsServer(std::chrono::milliseconds first_request);

    // Ends the connections that are open, so that a stop does not wait until
    // kept ones time out. After stop().
    void end_connections();

  private:
    bool process_and_close_socket(socket_t sock) override;
    bool stopping() const;

    std::chrono::milliseconds first_request_;
    std::mutex mutex_;
    std::set<socket_t> open_;
};

}  // namespace veltra::companion
