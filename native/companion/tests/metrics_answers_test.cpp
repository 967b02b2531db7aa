// The answers' exact bytes, as clients have always received them; the
// connection decides only whether it stays open.

#include <gtest/gtest.h>

#include <boost/beast/http/write.hpp>

#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "companion/metrics_answers.hpp"

namespace veltra::companion {
namespace {

namespace http = boost::beast::http;

// The body every /metrics answer below carries: `{"data":{}}` counts 11 bytes, which is where each
// expected "Content-Length: 11" comes from.
const auto metrics = std::make_shared<const std::string>(R"({"data":{}})");
// A connection that stays open. As the expected bytes show, its announcement is written verbatim
// as the Keep-Alive value.
const Keeping kept{.announcement = "timeout=5, max=1000"};

// Builds a request with the given fields set in the order listed. The version uses Beast's
// 10*major+minor form, so the default 11 is HTTP/1.1 and 10 is HTTP/1.0.
Request request(http::verb method, const std::string& target,
                std::initializer_list<std::pair<http::field, std::string>> fields = {},
                unsigned version = 11) {
    Request made(method, target, version);
    for (const auto& [field, value] : fields) {
        made.set(field, value);
    }
    return made;
}

// Serialises the whole answer, start line, fields and body, through Beast's stream operator, so
// each test compares exactly the bytes a client would read.
std::string bytes(const Answer& answer) {
    std::ostringstream out;
    out << answer;
    return out.str();
}

// Each case pairs a request and the connection's keeping with the exact bytes expected. An empty
// keeping marks the connection's last answer, which says "Connection: close" and carries no
// Keep-Alive.
TEST(CompanionAnswers, AreTheBytesClientsKnow) {
    struct Case {
        const char* label;
        Request request;
        std::optional<Keeping> keeping;
        std::string expected;
    };
    // Across the rows, Access-Control-Allow-Origin appears only when the Origin is the app's, and
    // Vary: Origin appears on every answer. HEAD keeps Content-Length 11 but sends no body, and a
    // 403 carries the 9-byte "forbidden". The HTTP/1.0 row, whose Keeping sets its second member
    // to true, adds "Connection: keep-alive".
    const Case cases[] = {
        {"the page's poll",
         request(http::verb::get, "/metrics",
                 {{http::field::host, "127.0.0.1:7117"}, {http::field::origin, "app://localhost"}}),
         kept,
         "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: app://localhost\r\n"
         "Cache-Control: no-store\r\nContent-Length: 11\r\nContent-Type: application/json\r\n"
         "Keep-Alive: timeout=5, max=1000\r\nVary: Origin\r\n\r\n{\"data\":{}}"},
        {"the last answer of a connection", request(http::verb::get, "/metrics"), std::nullopt,
         "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nConnection: close\r\n"
         "Content-Length: 11\r\nContent-Type: application/json\r\nVary: Origin\r\n\r\n"
         "{\"data\":{}}"},
        {"an HTTP/1.0 client that keeps its connection",
         request(http::verb::get, "/metrics", {}, 10), Keeping{"timeout=5, max=1000", true},
         "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nConnection: keep-alive\r\n"
         "Content-Length: 11\r\nContent-Type: application/json\r\n"
         "Keep-Alive: timeout=5, max=1000\r\nVary: Origin\r\n\r\n{\"data\":{}}"},
        {"HEAD: the length without the body", request(http::verb::head, "/metrics"), kept,
         "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nCache-Control: no-store\r\n"
         "Content-Length: 11\r\nContent-Type: application/json\r\n"
         "Keep-Alive: timeout=5, max=1000\r\nVary: Origin\r\n\r\n"},
        {"another path", request(http::verb::get, "/"), kept,
         "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nKeep-Alive: timeout=5, max=1000\r\n"
         "Vary: Origin\r\n\r\n"},
        {"another method, the page's origin",
         request(http::verb::options, "/metrics", {{http::field::origin, "app://localhost"}}), kept,
         "HTTP/1.1 404 Not Found\r\nAccess-Control-Allow-Origin: app://localhost\r\n"
         "Content-Length: 0\r\nKeep-Alive: timeout=5, max=1000\r\nVary: Origin\r\n\r\n"},
        {"a host name elsewhere",
         request(http::verb::get, "/metrics", {{http::field::host, "attacker.example:7117"}}), kept,
         "HTTP/1.1 403 Forbidden\r\nContent-Length: 9\r\nContent-Type: text/plain\r\n"
         "Keep-Alive: timeout=5, max=1000\r\nVary: Origin\r\n\r\nforbidden"},
        {"HEAD from a host name elsewhere: the head alone",
         request(http::verb::head, "/metrics", {{http::field::host, "attacker.example:7117"}}),
         kept,
         "HTTP/1.1 403 Forbidden\r\nContent-Length: 9\r\nContent-Type: text/plain\r\n"
         "Keep-Alive: timeout=5, max=1000\r\nVary: Origin\r\n\r\n"},
        {"a target in absolute form naming this server",
         request(http::verb::get, "http://127.0.0.1:7117/metrics",
                 {{http::field::host, "127.0.0.1:7117"}}),
         kept,
         "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nContent-Length: 11\r\n"
         "Content-Type: application/json\r\nKeep-Alive: timeout=5, max=1000\r\n"
         "Vary: Origin\r\n\r\n{\"data\":{}}"},
    };
    // The label is streamed only on failure and names the row that differed. 7117 is the port that
    // a Host header or an absolute target must name.
    for (const auto& c : cases) {
        EXPECT_EQ(bytes(answer_request(c.request, 7117, metrics, c.keeping)), c.expected)
            << c.label;
    }
}

// HTTP/1.1: a target in absolute form names the server; this one serves it
// as its path when it names one of the host names a Host header may give.
TEST(CompanionAnswers, AnAbsoluteTargetNamingThisServerIsServedAsItsPath) {
    // Scheme and host match regardless of letter case, and a missing port is accepted. A path
    // other than exactly /metrics (a query included) or an https scheme gives 404. Another port, a
    // foreign host, or user information before the host gives 403.
    const std::pair<const char*, unsigned> cases[] = {
        {"http://127.0.0.1:7117/metrics", 200},
        {"http://localhost:7117/metrics", 200},
        {"HTTP://LocalHost:7117/metrics", 200},
        {"http://127.0.0.1/metrics", 200},
        {"http://127.0.0.1:7117/", 404},
        {"http://127.0.0.1:7117", 404},
        {"http://127.0.0.1:7117/metrics?x=1", 404},
        {"https://127.0.0.1:7117/metrics", 404},
        {"http://attacker.example:7117/metrics", 403},
        {"http://127.0.0.1:7118/metrics", 403},
        {"http://user@127.0.0.1:7117/metrics", 403},
    };
    for (const auto& [target, status] : cases) {
        const auto answer = answer_request(request(http::verb::get, target), 7117, metrics, kept);
        EXPECT_EQ(answer.result_int(), status) << target;
    }
    // The Host header is still checked beside it.
    const auto both = request(http::verb::get, "http://127.0.0.1:7117/metrics",
                              {{http::field::host, "attacker.example"}});
    // The target names this server, yet the foreign Host header still makes the answer 403.
    EXPECT_EQ(answer_request(both, 7117, metrics, kept).result_int(), 403u);
}

// A client that sent HEAD reads no body, whatever the status: any byte after
// the head would be taken for the start of the next answer.
TEST(CompanionAnswers, AnAnswerToHeadIsItsHeadAloneAtEveryStatus) {
    // Every HEAD here names a loopback host unless the caller passes another.
    const auto head = [](const std::string& target, const std::string& host = "127.0.0.1") {
        return request(http::verb::head, target, {{http::field::host, host}});
    };
    // Named because refuse takes the request's address, and a temporary has no address to take.
    const auto refused_head = head("/metrics");
    // The 413 is built with a HEAD request; the 431 and the 400 are refused with no request at
    // all.
    const std::pair<const char*, Answer> cases[] = {
        {"200", answer_request(head("/metrics"), 7117, metrics, kept)},
        {"403", answer_request(head("/metrics", "attacker.example"), 7117, metrics, kept)},
        {"404", answer_request(head("/"), 7117, metrics, kept)},
        {"413", refuse(Refusal::body_too_large, &refused_head)},
        {"431", refuse(Refusal::head_too_large)},
        {"400", refuse(Refusal::malformed)},
    };
    // Each answer must begin with its status line and end at the blank line that closes the head.
    // For the 200, 403 and 404, Content-Length is nonzero, yet no body byte follows.
    for (const auto& [status, answer] : cases) {
        const auto text = bytes(answer);
        EXPECT_TRUE(text.starts_with(std::string("HTTP/1.1 ") + status)) << text;
        EXPECT_TRUE(text.ends_with("\r\n\r\n")) << status << ": a body after the head\n" << text;
    }
}

// A null metrics pointer gives the body "{}", and Content-Length follows it as 2.
TEST(CompanionAnswers, BeforeTheFirstSampleTheBodyIsAnEmptyObject) {
    const auto answer = answer_request(request(http::verb::get, "/metrics"), 7117, nullptr, kept);
    EXPECT_EQ(answer.body(), "{}");
    EXPECT_EQ(answer[http::field::content_length], "2");
}

// Every refusal says Connection: close and carries no Keep-Alive. Only the 413 has a body,
// "payload too large", which is 17 bytes.
TEST(CompanionAnswers, RefusalsSayTheConnectionCloses) {
    const std::pair<Refusal, std::string> cases[] = {
        {Refusal::malformed,
         "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n"
         "Vary: Origin\r\n\r\n"},
        {Refusal::body_too_large,
         "HTTP/1.1 413 Payload Too Large\r\nConnection: close\r\nContent-Length: 17\r\n"
         "Content-Type: text/plain\r\nVary: Origin\r\n\r\npayload too large"},
        {Refusal::head_too_large,
         "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n"
         "Content-Length: 0\r\nVary: Origin\r\n\r\n"},
    };
    for (const auto& [refusal, expected] : cases) {
        EXPECT_EQ(bytes(refuse(refusal)), expected);
    }
    // A body refused after its head was read: the page's origin may read
    // the refusal, as it may every answer.
    const auto head =
        request(http::verb::post, "/metrics", {{http::field::origin, "app://localhost"}});
    // Given the request's head, the 413 also allows the app's origin, with the field placed before
    // Connection as in the other answers.
    EXPECT_EQ(bytes(refuse(Refusal::body_too_large, &head)),
              "HTTP/1.1 413 Payload Too Large\r\nAccess-Control-Allow-Origin: app://localhost\r\n"
              "Connection: close\r\nContent-Length: 17\r\nContent-Type: text/plain\r\n"
              "Vary: Origin\r\n\r\npayload too large");
    // To HEAD, the same head without the body.
    const auto head_request = request(http::verb::head, "/metrics");
    // Content-Length stays 17 even though the body is left out, as for any answer to HEAD.
    EXPECT_EQ(bytes(refuse(Refusal::body_too_large, &head_request)),
              "HTTP/1.1 413 Payload Too Large\r\nConnection: close\r\nContent-Length: 17\r\n"
              "Content-Type: text/plain\r\nVary: Origin\r\n\r\n");
}

}  // namespace
}  // namespace veltra::companion
