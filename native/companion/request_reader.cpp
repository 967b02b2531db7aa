/*
 * Extends Beast's request parser at the point where each header line arrives: every line is
 * counted against the limit, a repeated Host, Content-Length or Transfer-Encoding is failed, and
 * so is a coding list that does not end in one chunked. Only the lines the answers read are
 * inserted into the message, and Content-Length and Transfer-Encoding return before that, since
 * the parser acts on them itself.
 */
#include "companion/request_reader.hpp"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/rfc7230.hpp>

#include <utility>

namespace veltra::companion {
namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;

// Chunked must be the last coding, and only once: otherwise the body's end
// cannot be found.
bool ends_in_one_chunked(beast::string_view codings) {
    // For example "gzip, chunked" passes, while "chunked, gzip", "chunked, chunked" and an empty
    // list fail.
    bool last_is_chunked = false;
    int chunked = 0;
    for (const auto coding : http::token_list{codings}) {
        last_is_chunked = beast::iequals(coding, "chunked");
        chunked += last_is_chunked ? 1 : 0;
    }
    return last_is_chunked && chunked == 1;
}

bool read_by_the_answers(http::field name) {
    return name == http::field::host || name == http::field::origin ||
           name == http::field::connection;
}

}  // namespace

void RequestReader::on_field_impl(http::field name, beast::string_view name_text,
                                  beast::string_view value, beast::error_code& error) {
    // Counted before any line is dropped, so with a limit of 50 the 51st line of any name fails.
    if (++lines_ > line_limit_) {
        error = http::error::header_limit;
        return;
    }
    switch (name) {
        case http::field::host:
            // exchange() returns the earlier flag, so only a second Host is refused.
            if (std::exchange(host_seen_, true)) {
                error = http::error::bad_value;
                return;
            }
            break;
        case http::field::content_length:
            // The parser itself takes "5, 5" and a second "5" for one length.
            if (std::exchange(length_seen_, true) || value.find(',') != value.npos) {
                error = http::error::bad_content_length;
            }
            // These lines return here and are never stored in the message.
            return;
        case http::field::transfer_encoding:
            if (std::exchange(coding_seen_, true) || !ends_in_one_chunked(value)) {
                error = http::error::bad_transfer_encoding;
            }
            return;
        default:
            break;
    }
    // Every other line is dropped, and only its count remains.
    if (read_by_the_answers(name)) {
        get().insert(name, name_text, value);
    }
}

}  // namespace veltra::companion
