#pragma once
// Beast's request parser with two differences: of the header lines it keeps
// only those the answers read, and it refuses a head whose framing cannot be
// trusted, which HTTP/1.1 asks a server to answer with 400 and a close.

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstddef>

namespace veltra::companion {

// What stays of a head is its request line and its Host, Origin and
// Connection lines: a head of many lines costs no memory for the others
// (Content-Length and Transfer-Encoding act through the parser itself). A
// head of more lines than `line_limit` fails as one too large; a second Host,
// a second Content-Length or one that lists values, a second
// Transfer-Encoding or one whose last coding is not chunked fail as
// malformed, as does Content-Length beside Transfer-Encoding (the parser's own
// check).
class RequestReader : public boost::beast::http::request_parser<boost::beast::http::string_body> {
  public:
    explicit RequestReader(std::size_t line_limit) : line_limit_(line_limit) {}

  private:
    void on_field_impl(boost::beast::http::field name, boost::beast::string_view name_text,
                       boost::beast::string_view value, boost::beast::error_code& error) override;

    std::size_t line_limit_;
    std::size_t lines_ = 0;
    bool host_seen_ = false;
    bool length_seen_ = false;
    bool coding_seen_ = false;
};

}  // namespace veltra::companion
