#pragma once
// One client connection of the companion, from its accept to its close:
// it waits for a request's first byte (the idle time), reads the head and any
// small body (the request time, counted from that first byte), answers, and
// then either waits for the next request or lingers a moment and closes.
// Every wait is in the event loop, so an idle or slow client costs no thread.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "companion/connection_limits.hpp"
#include "companion/connection_table.hpp"
#include "companion/metrics_answers.hpp"
#include "companion/request_reader.hpp"

namespace veltra::companion {

// What every connection of one server shares.
struct Serving {
    ConnectionLimits limits;
    int port = 0;
    std::function<std::shared_ptr<const std::string>()> metrics;
    std::string keep_alive;  // the announcement, "timeout=5, max=1000"
};

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(boost::asio::ip::tcp::socket socket, const Serving& serving, ConnectionTable& table);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void start();
    // Ends it at once, whatever it waits for; its table place is free on return.
    void close();

  private:
    void wait_for_request();
    void read_head();
    void on_head(boost::beast::error_code error);
    void on_body(boost::beast::error_code error);
    void answer();
    void send(Answer answer, bool keep_open);
    void linger();
    void drain();
    void refuse(Refusal refusal, const Request* head = nullptr);
    bool keeps_open(const Request& request) const;
    Standing standing() const;
    // In the table, the last of those of its standing to make room.
    void waits_from_now(Standing standing);
    void give_back_room();

    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
    std::optional<RequestReader> parser_;
    Answer answer_;
    const Serving& serving_;
    ConnectionTable& table_;
    std::optional<ConnectionTable::Place> place_;
    unsigned requests_ = 0;
};

}  // namespace veltra::companion
