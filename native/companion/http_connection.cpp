#include "companion/http_connection.hpp"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <utility>

namespace veltra::companion {
namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;

// What one read takes at most while a connection waits for a request, and
// while it throws away what a client sends after its last answer.
constexpr std::size_t first_read_bytes = 1024;
constexpr std::size_t drain_read_bytes = 4096;

// How a failed read of a request is answered, if at all: a client that went
// quiet or away gets nothing. A framing that cannot be trusted (see
// RequestReader) is malformed; a body is refused as too large only when its
// length is known and over the limit, or it is chunked.
std::optional<Refusal> refusal_for(const beast::error_code& error) {
    if (error == http::error::header_limit || error == http::error::buffer_overflow) {
        return Refusal::head_too_large;
    }
    if (error == http::error::body_limit) {
        return Refusal::body_too_large;
    }
    if (error == http::error::end_of_stream || error == http::error::partial_message ||
        error.category() != http::make_error_code(http::error::bad_version).category()) {
        return std::nullopt;
    }
    return Refusal::malformed;
}

}  // namespace

Connection::Connection(boost::asio::ip::tcp::socket socket, const Serving& serving,
                       ConnectionTable& table)
    : stream_(std::move(socket)),
      buffer_(serving.limits.head_bytes + serving.limits.body_bytes),
      serving_(serving),
      table_(table),
      place_(table.add(this, ConnectionTable::Clock::now())) {}

Connection::~Connection() {
    close();
}

void Connection::start() {
    beast::error_code ignored;
    // The head and the body of an answer go out in one write, but a reused
    // connection must not wait for the acknowledgement of the last one.
    stream_.socket().set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    wait_for_request();
}

void Connection::close() {
    if (!place_) {
        return;
    }
    table_.remove(*place_);
    place_.reset();
    stream_.close();
}

// Counted by the requests answered: while the next head is read, the one
// being read is not yet among them.
Standing Connection::standing() const {
    if (requests_ == 0) {
        return Standing::unproven;
    }
    return requests_ == 1 ? Standing::answered_once : Standing::answered_again;
}

void Connection::waits_from_now(Standing standing) {
    table_.waits_from_now(*place_, standing, ConnectionTable::Clock::now());
}

// A head that needed more room than the first read leaves none of it held
// while its body dribbles, or while the connection lingers.
void Connection::give_back_room() {
    if (buffer_.capacity() > first_read_bytes) {
        buffer_.shrink_to_fit();
    }
}

void Connection::wait_for_request() {
    waits_from_now(standing());
    if (buffer_.size() > 0) {  // the next request came with the last one
        read_head();
        return;
    }
    stream_.expires_after(serving_.limits.idle);
    stream_.async_read_some(buffer_.prepare(first_read_bytes),
                            [self = shared_from_this()](beast::error_code error, std::size_t read) {
                                if (error || !self->place_) {
                                    self->close();
                                    return;
                                }
                                self->buffer_.commit(read);
                                self->read_head();
                            });
}

void Connection::read_head() {
    waits_from_now(standing());
    parser_.emplace(serving_.limits.head_lines);
    parser_->header_limit(static_cast<std::uint32_t>(serving_.limits.head_bytes));
    parser_->body_limit(serving_.limits.body_bytes);
    stream_.expires_after(serving_.limits.request);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                                self->on_head(error);
                            });
}

void Connection::on_head(beast::error_code error) {
    if (!place_) {
        return;
    }
    if (error) {
        const auto refusal = refusal_for(error);
        if (!refusal) {
            close();
            return;
        }
        // A length over the limit is found once the whole head is read.
        refuse(*refusal, error == http::error::body_limit ? &parser_->get() : nullptr);
        return;
    }
    if (parser_->chunked()) {
        // Refused before the body is read: it might be large.
        refuse(Refusal::body_too_large, &parser_->get());
        return;
    }
    give_back_room();
    if (parser_->is_done()) {
        answer();
        return;
    }
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code read, std::size_t) { self->on_body(read); });
}

void Connection::on_body(beast::error_code error) {
    if (!place_) {
        return;
    }
    if (!error) {
        answer();
    } else if (const auto refusal = refusal_for(error)) {
        refuse(*refusal, &parser_->get());
    } else {
        close();
    }
}

bool Connection::keeps_open(const Request& request) const {
    return request.keep_alive() && requests_ < serving_.limits.requests_per_connection;
}

void Connection::answer() {
    ++requests_;
    const auto& request = parser_->get();
    if (request.method() == http::verb::unknown) {
        refuse(Refusal::malformed, &request);
        return;
    }
    const bool keep_open = keeps_open(request);
    std::optional<Keeping> keeping;
    if (keep_open) {
        keeping = Keeping{.announcement = serving_.keep_alive, .http_1_0 = request.version() == 10};
    }
    const auto metrics = serving_.metrics ? serving_.metrics() : nullptr;
    send(answer_request(request, serving_.port, metrics, keeping), keep_open);
}

void Connection::refuse(Refusal refusal, const Request* head) {
    send(companion::refuse(refusal, head), false);
}

void Connection::send(Answer answer, bool keep_open) {
    answer_ = std::move(answer);
    parser_.reset();
    stream_.expires_after(serving_.limits.write);
    http::async_write(stream_, answer_,
                      [self = shared_from_this(), keep_open](beast::error_code error, std::size_t) {
                          if (error || !self->place_) {
                              self->close();
                          } else if (keep_open) {
                              self->wait_for_request();
                          } else {
                              self->linger();
                          }
                      });
}

void Connection::linger() {
    waits_from_now(Standing::unproven);
    beast::error_code ignored;
    stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    stream_.expires_after(serving_.limits.linger);
    buffer_.clear();
    give_back_room();
    drain();
}

void Connection::drain() {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(drain_read_bytes),
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                                if (error || !self->place_) {
                                    self->close();
                                } else {
                                    self->drain();
                                }
                            });
}

}  // namespace veltra::companion
