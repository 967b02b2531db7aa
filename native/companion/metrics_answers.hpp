#pragma once
// What the companion answers, apart from keeping or closing the connection:
// GET (or HEAD) /metrics for the loopback host names, with the page's origin
// allowed to read it; 403 for other host names, 404 for other paths and
// methods, and the refusals of requests that cannot be served. A target in
// absolute form that names this server is taken as its path. An answer to
// HEAD, whatever its status, has no body. Header lines come in the order of
// their names, case ignored.

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veltra::companion {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Answer = boost::beast::http::response<boost::beast::http::string_body>;

// The page origin that may read the answers from a browser.
inline constexpr std::string_view app_origin = "app://localhost";

// Why a request could not be read; each has its answer, after which the
// connection closes.
enum class Refusal {
    malformed,       // 400: not HTTP, a method nobody knows, or a framing that cannot be trusted
    body_too_large,  // 413: a body beyond the limit, or a chunked one
    head_too_large,  // 431: a request line and header lines beyond the limits
};

// Whether the connection stays open after the answer. A kept one announces
// for how long and for how many requests ("timeout=5, max=1000"); HTTP/1.0
// clients need to be told that it stays open at all. Every other answer says
// "Connection: close", and nothing about keeping.
struct Keeping {
    std::string_view announcement;
    bool http_1_0 = false;
};

// A request whose method is unknown is a refusal, not a request to answer.
// `port` is the port the companion listens on (a Host header may name it);
// `metrics` is the latest answer body, or none before the first sample;
// `keeping` is empty when the connection closes after this answer.
Answer answer_request(const Request& request, int port,
                      const std::shared_ptr<const std::string>& metrics,
                      std::optional<Keeping> keeping);

// The connection always closes after a refusal. `head` is the request's head
// when it could be read whole (a body refused, a method unknown), else none.
Answer refuse(Refusal refusal, const Request* head = nullptr);

}  // namespace veltra::companion
