#include "companion/metrics_answers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

#include "companion/endpoint.hpp"

namespace veltra::companion {
namespace {

namespace http = boost::beast::http;

std::string_view text_of(boost::beast::string_view text) {
    return {text.data(), text.size()};
}

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(
        a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

struct NameOrder {
    bool operator()(std::string_view a, std::string_view b) const {
        return std::ranges::lexicographical_compare(a, b, [](unsigned char x, unsigned char y) {
            return std::tolower(x) < std::tolower(y);
        });
    }
};

// An answer being put together: its header lines are written out in the
// order of their names, whatever order they were set in.
struct Draft {
    unsigned status = 200;
    std::string_view reason = "OK";
    std::map<std::string, std::string, NameOrder> fields;
    std::string body;
    std::size_t declared_length = 0;

    Answer finished(const std::optional<Keeping>& keeping) && {
        if (!keeping) {
            fields.insert_or_assign("Connection", "close");
        } else {
            fields.insert_or_assign("Keep-Alive", std::string(keeping->announcement));
            if (keeping->http_1_0) {
                fields.insert_or_assign("Connection", "keep-alive");
            }
        }
        Answer answer;
        answer.version(11);
        answer.result(status);
        answer.reason(boost::beast::string_view(reason.data(), reason.size()));
        fields.insert_or_assign("Content-Length", std::to_string(declared_length));
        for (const auto& [name, value] : fields) {
            answer.insert(name, value);
        }
        answer.body() = std::move(body);
        return answer;
    }
};

Draft with_body(unsigned status, std::string_view reason, std::string_view type, std::string body) {
    Draft draft;
    draft.status = status;
    draft.reason = reason;
    if (!type.empty()) {
        draft.fields.emplace("Content-Type", type);
    }
    draft.declared_length = body.size();
    draft.body = std::move(body);
    // Every answer depends on Origin, also those that do not allow it.
    draft.fields.emplace("Vary", "Origin");
    return draft;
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

Draft metrics_answer(const Request& request, const std::shared_ptr<const std::string>& metrics) {
    auto draft = with_body(200, "OK", "application/json", metrics ? *metrics : std::string("{}"));
    draft.fields.emplace("Cache-Control", "no-store");
    if (request.method() == http::verb::head) {
        draft.fields.emplace("Accept-Ranges", "bytes");
    }
    return draft;
}

// A request target, and the server it names when it is in absolute form
// ("http://127.0.0.1:7117/metrics"), which HTTP/1.1 asks a server to take as
// its path.
struct Target {
    std::optional<std::string_view> authority;
    std::string_view path;
};

Target target_of(std::string_view target) {
    constexpr std::string_view scheme = "http://";
    if (!same_text_ignoring_case(target.substr(0, scheme.size()), scheme)) {
        return {.authority = std::nullopt, .path = target};
    }
    const auto named = target.substr(scheme.size());
    const auto path = named.find('/');
    if (path == std::string_view::npos) {
        return {.authority = named, .path = "/"};
    }
    return {.authority = named.substr(0, path), .path = named.substr(path)};
}

Draft route(const Request& request, int port, const std::shared_ptr<const std::string>& metrics) {
    const auto target = target_of(text_of(request.target()));
    const auto host = request.find(http::field::host);
    if ((host != request.end() && !host_allowed(text_of(host->value()), port)) ||
        (target.authority && !host_allowed(*target.authority, port))) {
        return with_body(403, "Forbidden", "text/plain", "forbidden");
    }
    const bool reads = request.method() == http::verb::get || request.method() == http::verb::head;
    if (reads && target.path == "/metrics") {
        return metrics_answer(request, metrics);
    }
    return with_body(404, "Not Found", {}, {});
}

// What every answer to a head that could be read gets, refusals included:
// the page's origin may read it, and an answer to HEAD is its head alone,
// with the length of the body a GET would carry.
void suit_the_request(Draft& draft, const Request& request) {
    const auto origin = request.find(http::field::origin);
    if (origin != request.end() && text_of(origin->value()) == app_origin) {
        draft.fields.emplace("Access-Control-Allow-Origin", app_origin);
    }
    if (request.method() == http::verb::head) {
        draft.body.clear();
    }
}

Draft refusal_draft(Refusal refusal) {
    switch (refusal) {
        case Refusal::body_too_large:
            return with_body(413, "Payload Too Large", "text/plain", "payload too large");
        case Refusal::head_too_large:
            return with_body(431, "Request Header Fields Too Large", {}, {});
        case Refusal::malformed:
            break;
    }
    return with_body(400, "Bad Request", {}, {});
}

}  // namespace

Answer answer_request(const Request& request, int port,
                      const std::shared_ptr<const std::string>& metrics,
                      std::optional<Keeping> keeping) {
    auto draft = route(request, port, metrics);
    suit_the_request(draft, request);
    return std::move(draft).finished(keeping);
}

Answer refuse(Refusal refusal, const Request* head) {
    auto draft = refusal_draft(refusal);
    if (head) {
        suit_the_request(draft, *head);
    }
    return std::move(draft).finished(std::nullopt);
}

}  // namespace veltra::companion
