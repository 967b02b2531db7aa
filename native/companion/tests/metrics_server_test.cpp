// The HTTP side over real loopback sockets, and the program itself.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "companion/metrics_server.hpp"
#include "companion/tests/http_client.hpp"
#include "companion/tests/started_program.hpp"
#include "platform/process_runner.hpp"

#ifndef _WIN32
#include <stdlib.h>
#endif

namespace veltra::companion {
namespace {

using testing::free_port;
using testing::get;
using ::testing::HasSubstr;
using testing::HttpClient;
using testing::metrics_request;
using testing::StartedProgram;
using namespace std::chrono_literals;

// The body the in-process server hands out. Some tests parse it as JSON; others compare it byte
// for byte with what comes back.
const std::string body_text = R"({"timestamp":1,"data":{"cpu":[]}})";

// A server on a free loopback port, answering `body_text`, for one test.
class RunningServer {
  public:
    // Members are built in declaration order. The server comes first, then bind(0) picks a free
    // loopback port, and only then does the thread start serve, so the port is known before any
    // test connects.
    explicit RunningServer(ConnectionLimits limits = {},
                           MetricsServer::GiveBack give_back = give_back_free_memory)
        : server_([] { return std::make_shared<const std::string>(body_text); }, limits,
                  std::move(give_back)),
          port_(server_.bind(0).value()),
          loop_([this] { server_.serve(); }) {}
    // stop comes before join, so the loop the thread runs is told to end before the destructor
    // waits on that thread.
    ~RunningServer() {
        server_.stop();
        loop_.join();
    }
    int port() const { return port_; }

  private:
    // Declared before port_ and loop_, because the constructor initialises them in that order and
    // each needs the one before.
    MetricsServer server_;
    int port_;
    std::thread loop_;
};

// Only the exact path /metrics is served. A trailing slash, another letter case, an extension or a
// dot segment all give 404, and so does a POST to /metrics itself.
TEST(CompanionServer, AnswersMetricsAsJsonAndNothingElse) {
    RunningServer server;
    const auto metrics = get(server.port(), "/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->status, 200);
    EXPECT_EQ(metrics->headers.at("content-type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(metrics->body), nlohmann::json::parse(body_text));

    for (const char* other : {"/", "/metrics/", "/Metrics", "/metrics.json", "/../metrics"}) {
        const auto answer = get(server.port(), other);
        ASSERT_TRUE(answer) << other;
        EXPECT_EQ(answer->status, 404) << other;
    }
    HttpClient client(server.port());
    ASSERT_TRUE(client.send(
        "POST /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Content-Length: 2\r\n\r\n{}"));
    const auto post = client.answer();
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 404);
}

// The allowed origin is matched exactly, letter case included. Every answer is still a 200 and
// says Vary: Origin, so only Access-Control-Allow-Origin differs between cases.
TEST(CompanionServer, AllowsOnlyTheAppOriginToReadTheAnswer) {
    RunningServer server;
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"app://localhost", true},
        {std::nullopt, false},
        {"http://127.0.0.1:7117", false},
        {"http://example.com", false},
        {"app://localhost.example.com", false},
        {"app://LOCALHOST", false},
        {"null", false},
    };
    for (const auto& [origin, allowed] : cases) {
        const auto answer =
            get(server.port(), "/metrics", origin ? "Origin: " + *origin + "\r\n" : "");
        const auto label = origin.value_or("(no Origin)");
        ASSERT_TRUE(answer) << label;
        EXPECT_EQ(answer->status, 200) << label;
        EXPECT_EQ(answer->headers.contains("access-control-allow-origin"), allowed) << label;
        if (allowed) {
            EXPECT_EQ(answer->headers.at("access-control-allow-origin"), "app://localhost");
        }
        EXPECT_EQ(answer->headers.at("vary"), "Origin") << label;
    }
}

// The host name is matched regardless of letter case but must be a loopback name as a whole.
// "localhost:1" followed by the port names a different port and is refused.
TEST(CompanionServer, RefusesHostNamesOtherThanLoopback) {
    RunningServer server;
    const auto port = std::to_string(server.port());
    const std::pair<std::string, int> cases[] = {
        {"127.0.0.1:" + port, 200},         {"localhost:" + port, 200},
        {"LocalHost:" + port, 200},         {"attacker.example:" + port, 403},
        {"127.0.0.1.example:" + port, 403}, {"localhost:1" + port, 403},
    };
    for (const auto& [host, status] : cases) {
        const auto answer = get(server.port(), "/metrics", "Host: " + host + "\r\n");
        ASSERT_TRUE(answer) << host;
        EXPECT_EQ(answer->status, status) << host;
    }
}

TEST(CompanionServer, AnswersRequestsThatFollowAtOnceOnTheSameConnection) {
    RunningServer server;
    // A client held up beyond the announced keep-alive time may find the
    // connection closed and must connect again.
    auto connection = std::make_unique<HttpClient>(server.port());
    // Counts all answers and those that reused the kept connection. Of the nine requests after the
    // first, at least five must reuse it.
    int answered = 0;
    int on_the_same_connection = 0;
    for (int request = 0; request < 10; ++request) {
        std::optional<HttpClient::Answer> answer;
        // The send fails, or the answer is empty, when the server has closed the connection
        // meanwhile. In that case one fresh connection is opened and must answer.
        if (connection->send(metrics_request())) {
            answer = connection->answer();
        }
        if (!answer) {
            connection = std::make_unique<HttpClient>(server.port());
            ASSERT_TRUE(connection->send(metrics_request()));
            answer = connection->answer();
        } else if (request > 0) {
            ++on_the_same_connection;
        }
        ASSERT_TRUE(answer) << "request " << request;
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, body_text);
        ++answered;
    }
    EXPECT_EQ(answered, 10);
    EXPECT_GE(on_the_same_connection, 5);
}

// Each Accept-Encoding gets its own connection. Whatever the client lists, no Content-Encoding is
// sent and the body arrives as plain text.
TEST(CompanionServer, AnswersUncompressedWhateverTheClientAccepts) {
    RunningServer server;
    for (const char* accepted : {"gzip, deflate, br", "br", "gzip", "identity"}) {
        HttpClient connection(server.port());
        ASSERT_TRUE(
            connection.send(metrics_request(fmt::format("Accept-Encoding: {}\r\n", accepted))));
        const auto answer = connection.answer();
        ASSERT_TRUE(answer) << accepted;
        EXPECT_EQ(answer->status, 200) << accepted;
        EXPECT_FALSE(answer->headers.contains("content-encoding")) << accepted;
        EXPECT_EQ(answer->headers.at("content-type"), "application/json") << accepted;
        EXPECT_EQ(answer->body, body_text) << accepted;
    }
}

// The limit is 4096 bytes: 4097 is refused with 413 and the connection closed. A chunked body is
// refused from its head alone, whatever its codings.
TEST(CompanionServer, RefusesALargeBodyBeforeReadingIt) {
    RunningServer server;
    const std::pair<const char*, std::string> cases[] = {
        {"512 MiB declared", "Content-Length: 536870912\r\n"},
        {"one byte over the limit", "Content-Length: 4097\r\n"},
        {"a chunked body", "Transfer-Encoding: chunked\r\n"},
        {"a chunked body after another coding", "Transfer-Encoding: gzip, chunked\r\n"},
    };
    for (const auto& [label, header] : cases) {
        HttpClient connection(server.port());
        // Only the head: the answer must not wait for the body.
        ASSERT_TRUE(connection.send(
            fmt::format("POST /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n{}\r\n", header)));
        const auto answer = connection.answer();
        ASSERT_TRUE(answer) << label;
        EXPECT_EQ(answer->status, 413) << label;
        EXPECT_TRUE(connection.closed_by_server()) << label;
    }
    // A small body is read and the request answered as before.
    HttpClient small(server.port());
    // A body of exactly the limit is read in full, then answered 404 like any POST.
    ASSERT_TRUE(
        small.send("POST /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4096\r\n\r\n" +
                   std::string(4096, 'x')));
    const auto refused = small.answer();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 404);
}

// HTTP/1.1: where the end of a request cannot be told for sure, the server
// answers 400 and closes, rather than guess where the next request begins.
TEST(CompanionServer, RefusesAFramingThatCannotBeTrustedAndCloses) {
    // Each case adds header lines to a GET whose framing or host cannot be trusted. Every one gets
    // 400, says Connection: close and is then closed, even the same length sent twice.
    RunningServer server;
    const std::pair<const char*, std::string> cases[] = {
        {"Content-Length beside Transfer-Encoding",
         "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n"},
        {"Transfer-Encoding before Content-Length",
         "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n"},
        {"two different lengths", "Content-Length: 2\r\nContent-Length: 3\r\n"},
        {"the same length twice", "Content-Length: 0\r\nContent-Length: 0\r\n"},
        {"a list of lengths", "Content-Length: 0, 0\r\n"},
        {"a negative length", "Content-Length: -1\r\n"},
        {"a length that is no number", "Content-Length: lots\r\n"},
        {"Transfer-Encoding twice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n"},
        {"chunked in a second Transfer-Encoding",
         "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n"},
        {"chunked twice in one line", "Transfer-Encoding: chunked, chunked\r\n"},
        {"a coding after chunked", "Transfer-Encoding: chunked, gzip\r\n"},
        {"two Host fields, this server's first", "Host: attacker.example\r\n"},
        {"two Host fields naming this server", "Host: 127.0.0.1\r\n"},
    };
    // Each case uses its own connection, since every one of them ends closed.
    for (const auto& [label, header] : cases) {
        HttpClient connection(server.port());
        ASSERT_TRUE(connection.send(metrics_request(header)));
        const auto answer = connection.answer();
        ASSERT_TRUE(answer) << label;
        EXPECT_EQ(answer->status, 400) << label;
        EXPECT_TRUE(answer->says("connection", "close")) << label;
        EXPECT_TRUE(connection.closed_by_server()) << label;
    }
}

// A client that sent HEAD reads the head alone; a body after it would be
// read as the start of the next answer.
TEST(CompanionServer, AnswersHeadWithTheHeadAloneAndThenTheNextRequest) {
    // One kept connection serves all three requests. After each HEAD answer, of whatever status,
    // the next GET must be read as a fresh 200 with the full body; a stray byte after the head
    // would break that.
    RunningServer server;
    HttpClient kept(server.port());
    const std::pair<const char*, int> answered[] = {
        {"HEAD /metrics HTTP/1.1\r\nHost: attacker.example\r\n\r\n", 403},
        {"HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404},
        {"HEAD /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200},
    };
    for (const auto& [request, status] : answered) {
        ASSERT_TRUE(kept.send(request));
        const auto head = kept.answer_to_head();
        ASSERT_TRUE(head) << request;
        EXPECT_EQ(head->status, status) << request;
        ASSERT_TRUE(kept.send(metrics_request()));
        const auto next = kept.answer();
        ASSERT_TRUE(next) << request;
        EXPECT_EQ(next->status, 200) << request << "\nthe next answer began: " << next->head;
        EXPECT_EQ(next->body, body_text) << request;
    }
    // Refused: the head alone, then the close.
    HttpClient refused(server.port());
    // A HEAD declaring a 5000-byte body, over the limit. The 413 head arrives, then the close,
    // with nothing left unread after it.
    ASSERT_TRUE(
        refused.send("HEAD /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     "Content-Length: 5000\r\n\r\n"));
    const auto head = refused.answer_to_head();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 413);
    EXPECT_TRUE(refused.closed_by_server());
    EXPECT_EQ(refused.unread(), "");
}

// Default limits allow 1000 requests per connection. The first 999 answers each carry one
// Keep-Alive field and no close; the 1000th says close, and the server then closes.
TEST(CompanionServer, KeepsAConnectionForAThousandRequestsAndClosesAfterTheLast) {
    RunningServer server;
    HttpClient client(server.port());
    for (int request = 1; request <= 1000; ++request) {
        ASSERT_TRUE(client.send(metrics_request())) << "request " << request;
        const auto answer = client.answer();
        ASSERT_TRUE(answer) << "request " << request;
        ASSERT_EQ(answer->status, 200) << "request " << request;
        if (request < 1000) {
            ASSERT_EQ(answer->headers.count("keep-alive"), 1u)
                << "request " << request << " of 1000 ended its connection\n"
                << answer->head;
            ASSERT_FALSE(answer->says("connection", "close")) << "request " << request;
        } else {
            EXPECT_TRUE(answer->says("connection", "close")) << answer->head;
            EXPECT_TRUE(client.closed_by_server());
        }
    }
}

// One hundred connections that never send and eight that never finish their head must not keep a
// fresh client's request from being answered.
TEST(CompanionServer, AnswersWhileSlowAndIdleClientsHang) {
    RunningServer server;
    std::vector<std::unique_ptr<HttpClient>> idle;
    for (int i = 0; i < 100; ++i) {
        idle.push_back(std::make_unique<HttpClient>(server.port()));
    }
    std::vector<std::unique_ptr<HttpClient>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<HttpClient>(server.port()));
    }
    // Each slow client sends its head one byte every 100 ms and never ends it.
    std::atomic<bool> done{false};
    // Sends the head one byte per client every 100 ms, then "x" forever into an unending header
    // value. The send results are ignored, since the server may close these connections.
    std::thread trickle([&] {
        const std::string head = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
        for (std::size_t sent = 0; !done; ++sent) {
            for (auto& client : slow) {
                client->send(sent < head.size() ? head.substr(sent, 1) : "x");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // Lets the trickle run three rounds before the fresh request.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const auto answer = get(server.port(), "/metrics");
    // Set before join, so the trickle loop stops at its next check.
    done = true;
    trickle.join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // Idle connections are not held open for a request that never comes.
    EXPECT_TRUE(idle.front()->closed_by_server(8s));
}

TEST(CompanionServer, ListensOnTheLoopbackAddressOnly) {
    RunningServer server;
    // Linux routes all of 127.0.0.0/8 to the loopback device; a socket bound to
    // any address would accept this.
    const auto elsewhere = get(server.port(), "/metrics", {}, "127.0.0.2");
    EXPECT_FALSE(elsewhere);
}

TEST(CompanionServer, ATakenPortFailsInsteadOfBeingShared) {
    RunningServer first;
    MetricsServer second([] { return nullptr; });
    const auto bound = second.bind(first.port());
    ASSERT_FALSE(bound);
    EXPECT_THAT(bound.error(),
                HasSubstr("cannot listen on 127.0.0.1:" + std::to_string(first.port())));
}

// A server bound and destroyed without serve gives its port back. A second server binds the same
// number, and bind returns the port it bound.
TEST(CompanionServer, BoundButNeverServedReleasesThePort) {
    int port = 0;
    {
        MetricsServer unused([] { return nullptr; });
        port = unused.bind(0).value();
    }
    MetricsServer again([] { return nullptr; });
    EXPECT_EQ(again.bind(port), port);
}

// The real program run as a process: a taken port gives exit code 1 and the same message on
// stderr.
TEST(CompanionProgram, ExitsWithCodeOneAndAMessageWhenThePortIsTaken) {
    RunningServer holder;
    const auto run = platform::system_process_runner().run(
        VELTRA_COMPANION_PROGRAM, {"--port", std::to_string(holder.port())});
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->exit_code, 1);
    EXPECT_THAT(run->stderr_text(),
                HasSubstr("cannot listen on 127.0.0.1:" + std::to_string(holder.port())));
}

// Exit code 2 for each of these: --port with no value, a port above 65535, a port with trailing
// letters, and an unknown word.
TEST(CompanionProgram, RefusesArgumentsItDoesNotKnow) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--port"}, {"--port", "70000"}, {"--port", "12x"}, {"serve"}}) {
        const auto run = platform::system_process_runner().run(VELTRA_COMPANION_PROGRAM, arguments);
        ASSERT_TRUE(run) << run.error();
        EXPECT_EQ(run->exit_code, 2) << arguments.back();
    }
}

// A client as HTTP/1.1 allows it: it keeps its connection for the next poll
// unless an answer said "Connection: close".
TEST(CompanionProgram, AClientThatKeepsTheConnectionGetsEveryAnswer) {
    // StartedProgram runs the real program; it must be answering before any poll.
    StartedProgram companion;
    ASSERT_TRUE(companion.answering());
    struct Case {
        const char* label;
        std::chrono::milliseconds pause;
        int polls;
    };
    // Ten polls back to back, then four with one-second pauses. Each case has its own connection,
    // kept until an answer says close.
    for (const Case& c : {Case{"polls one after another", std::chrono::milliseconds(0), 10},
                          Case{"one-second pauses", std::chrono::milliseconds(1000), 4}}) {
        std::unique_ptr<HttpClient> connection;
        for (int poll = 0; poll < c.polls; ++poll) {
            // The first poll of each case does not wait.
            std::this_thread::sleep_for(poll > 0 ? c.pause : std::chrono::milliseconds(0));
            if (!connection) {
                connection = std::make_unique<HttpClient>(companion.port());
                ASSERT_TRUE(connection->connected()) << c.label;
            }
            std::optional<HttpClient::Answer> answer;
            // Unlike the in-process test, a lost answer here fails the test: the program must
            // never drop a connection that an answer left open.
            if (connection->send(metrics_request())) {
                answer = connection->answer();
            }
            ASSERT_TRUE(answer) << c.label << ": poll " << poll
                                << " lost, the connection ended without an answer";
            EXPECT_EQ(answer->status, 200) << c.label;
            EXPECT_TRUE(nlohmann::json::accept(answer->body)) << c.label;
            // An answer that says close must be followed by the server's close, and the next poll
            // then connects again.
            if (answer->says("connection", "close")) {
                EXPECT_TRUE(connection->closed_by_server()) << c.label;
                connection.reset();
            }
        }
    }
}

// Whether an answer ends its connection, as the answer says and as the server
// then does.
void expect_closes(HttpClient& client, const HttpClient::Answer& answer, const char* label) {
    // Both sides of a close are checked: the answer says so, carries no Keep-Alive, and the server
    // then closes.
    EXPECT_TRUE(answer.says("connection", "close")) << label << "\n" << answer.head;
    EXPECT_FALSE(answer.headers.contains("keep-alive")) << label << "\n" << answer.head;
    EXPECT_TRUE(client.closed_by_server()) << label << ": open after the last answer";
}

// A connection counts as kept only if it carries one Keep-Alive field, no close, and also answers
// a second request with 200.
void expect_stays_open(HttpClient& client, const HttpClient::Answer& answer, const char* label) {
    EXPECT_EQ(answer.headers.count("keep-alive"), 1u) << label << "\n" << answer.head;
    EXPECT_FALSE(answer.says("connection", "close")) << label << "\n" << answer.head;
    ASSERT_TRUE(client.send(metrics_request())) << label;
    const auto next = client.answer();
    ASSERT_TRUE(next) << label << ": the kept connection answered no second request";
    EXPECT_EQ(next->status, 200) << label;
}

// What clients send, and what each gets: one answer, then the connection
// stays open (and answers again) or closes as the answer says.
TEST(CompanionProgram, AnswersEachClientAsItAskedAndKeepsOrClosesAsItSays) {
    StartedProgram companion;
    ASSERT_TRUE(companion.answering());
    // Padding lines are added until the head reaches at least 20 KiB, above the 16 KiB head limit
    // the cases below probe.
    std::string oversized_head = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    while (oversized_head.size() < 20 * 1024) {
        oversized_head += "X-Padding: 0123456789abcdef\r\n";
    }
    // Repeats one header line count times.
    const auto lines = [](int count, std::string_view line) {
        std::string made;
        for (int i = 0; i < count; ++i) {
            made += line;
        }
        return made;
    };
    // One header line whose value is bytes long.
    const auto padding = [](std::size_t bytes) {
        return "X-Padding: " + std::string(bytes, 'p') + "\r\n";
    };
    struct Case {
        const char* label;
        std::chrono::milliseconds delay;  // from the connect to the request
        std::string request;
        int status;
        bool stays_open;
    };
    // padding(15900) plus the request line and one more line stays under 16 KiB, which is 16384
    // bytes, while a single line of 17 KiB is over it. The labels count 99 added lines as 100, so
    // 100 added lines make 101 and are refused. HTTP/1.0 closes unless it asks to keep, and a
    // close token anywhere in the list closes. The oversized head is refused and closed, so the
    // GET after it is never answered.
    const Case cases[] = {
        {"a request 20 ms after the connect", 20ms, metrics_request(), 200, true},
        {"a request 1.5 s after the connect", 1500ms, metrics_request(), 200, true},
        {"HTTP/1.0", 0ms, "GET /metrics HTTP/1.0\r\n\r\n", 200, false},
        {"HTTP/1.0 asking to keep", 0ms, "GET /metrics HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n",
         200, true},
        {"Connection: Close", 0ms, metrics_request("Connection: Close\r\n"), 200, false},
        {"Connection: close among other tokens", 0ms,
         metrics_request("Connection: keep-alive, CLOSE\r\n"), 200, false},
        {"a method nobody knows", 0ms, metrics_request({}, "FOO /metrics HTTP/1.1"), 400, false},
        {"no HTTP at all", 0ms, "hello\r\n\r\n", 400, false},
        {"a body too large", 0ms, metrics_request("Content-Length: 5000\r\n"), 413, false},
        {"a head over 16 KiB, then a GET", 0ms, oversized_head + "\r\n" + metrics_request(), 431,
         false},
        {"a request line over 16 KiB", 0ms, "GET /" + std::string(20 * 1024, 'a'), 431, false},
        {"one header line over 16 KiB", 0ms, metrics_request(padding(17 * 1024)), 431, false},
        {"a head of 16 000 bytes in three lines", 0ms, metrics_request(padding(15900)), 200, true},
        {"100 header lines", 0ms, metrics_request(lines(99, "X-Line: 1\r\n")), 200, true},
        {"101 header lines", 0ms, metrics_request(lines(100, "X-Line: 1\r\n")), 431, false},
        {"4000 empty header lines and a body to come", 0ms,
         metrics_request("Content-Length: 100\r\n" + lines(4000, "X:\r\n")), 431, false},
        {"a target in absolute form naming this server", 0ms,
         metrics_request({},
                         fmt::format("GET http://127.0.0.1:{}/metrics HTTP/1.1", companion.port())),
         200, true},
    };
    // Each case gets a fresh connection and waits its delay after connecting before sending.
    for (const auto& c : cases) {
        HttpClient client(companion.port());
        ASSERT_TRUE(client.connected()) << c.label;
        std::this_thread::sleep_for(c.delay);
        ASSERT_TRUE(client.send(c.request)) << c.label;
        const auto answer = client.answer();
        ASSERT_TRUE(answer) << c.label << ": no answer";
        EXPECT_EQ(answer->status, c.status) << c.label;
        if (c.stays_open) {
            expect_stays_open(client, *answer, c.label);
        } else {
            expect_closes(client, *answer, c.label);
        }
    }
}

// Twelve bytes at 500 ms each would keep the head open for 6 s. It must instead close less than 3
// s after its first byte, with no answer.
TEST(CompanionProgram, ClosesAHeadNotCompleteWithinTwoSecondsOfItsFirstByte) {
    StartedProgram companion;
    ASSERT_TRUE(companion.answering());
    // Begun, then a byte every 0.5 s: closed unanswered once its 2 s are up.
    HttpClient dribbling(companion.port());
    ASSERT_TRUE(dribbling.send("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: "));
    // The clock starts once the first bytes of the head are sent.
    const auto first_byte = std::chrono::steady_clock::now();
    bool closed = false;
    for (int byte = 0; byte < 12 && !closed; ++byte) {
        // Each turn adds one byte. The loop ends on a refused send or on a close seen within 500
        // ms.
        closed = !dribbling.send("x") || dribbling.closed_by_server(500ms);
    }
    const auto open_for = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - first_byte);
    EXPECT_TRUE(closed) << "a head still open 6 s after its first byte";
    EXPECT_LT(open_for, 3s) << "closed " << open_for.count() << " ms after its first byte";
    EXPECT_EQ(dribbling.unread(), "");
    // Slow but complete within its time: answered.
    HttpClient slow(companion.port());
    // Three 400 ms pauses, 1.2 s in all, complete the head inside its two seconds, so it is
    // answered.
    ASSERT_TRUE(slow.send("GET /metrics HTTP/1.1\r\n"));
    for (const char* part : {"Host", ": 127.0.0.1", "\r\n"}) {
        std::this_thread::sleep_for(400ms);
        ASSERT_TRUE(slow.send(part));
    }
    ASSERT_TRUE(slow.send("\r\n"));
    const auto answer = slow.answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

// Forty connections dribbling their heads must not block five fresh requests.
TEST(CompanionProgram, AnswersAFreshClientWhileFortyClientsDribbleTheirHeads) {
    StartedProgram companion;
    ASSERT_TRUE(companion.answering());
    std::vector<std::unique_ptr<HttpClient>> dribblers;
    for (int i = 0; i < 40; ++i) {
        dribblers.push_back(std::make_unique<HttpClient>(companion.port()));
    }
    std::atomic<bool> done{false};
    // Sends one byte per dribbler every 500 ms, sleeping in 50 ms steps so that setting done stops
    // the thread quickly.
    std::thread dribble([&] {
        const std::string head = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
        for (std::size_t sent = 0; !done; ++sent) {
            for (auto& client : dribblers) {
                client->send(sent < head.size() ? head.substr(sent, 1) : "x");
            }
            for (int wait = 0; wait < 10 && !done; ++wait) {
                std::this_thread::sleep_for(50ms);
            }
        }
    });
    // Lets the dribble run a couple of rounds before the polls start.
    std::this_thread::sleep_for(1200ms);
    std::vector<int> statuses;
    for (int poll = 0; poll < 5; ++poll) {
        const auto answer = get(companion.port(), "/metrics");
        // 0 marks a poll with no answer, so a failed comparison shows which poll it was.
        statuses.push_back(answer ? answer->status : 0);
    }
    done = true;
    dribble.join();
    EXPECT_EQ(statuses, std::vector<int>(5, 200));
}

// In-process, with short times and few places, to see each limit act.
ConnectionLimits small_limits() {
    ConnectionLimits limits;
    limits.connections = 4;
    limits.idle = 1s;
    limits.request = 400ms;
    limits.requests_per_connection = 3;
    return limits;
}

// The memory that many connections left goes back once enough of them have
// gone since the most were open, not before.
TEST(CompanionServer, GivesMemoryBackOnceEnoughConnectionsHaveGone) {
    ConnectionLimits limits;
    limits.gone_before_giving_back = 6;
    std::atomic<int> given_back = 0;
    // Counts the calls to the give-back function passed to the server.
    RunningServer server(limits, [&] { ++given_back; });
    std::vector<std::unique_ptr<HttpClient>> clients;
    for (int i = 0; i < 6; ++i) {
        clients.push_back(std::make_unique<HttpClient>(server.port()));
        ASSERT_TRUE(clients.back()->send(metrics_request()));
        ASSERT_TRUE(clients.back()->answer()) << i;
    }
    // Destroying five of the six clients closes five connections, one short of six, so after 2.5 s
    // nothing may have been given back.
    clients.resize(1);                    // five gone: one short
    std::this_thread::sleep_for(2500ms);  // two looks
    EXPECT_EQ(given_back, 0);

    // The sixth close reaches the count. The counter is polled for up to 5 s and must show exactly
    // one give-back.
    clients.clear();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (given_back == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(given_back, 1);
}

// With 3 requests per connection, the first two answers announce timeout=1, max=3 and the third
// closes.
TEST(CompanionServer, TheLastAnswerOfAConnectionSaysSoAndCloses) {
    RunningServer server(small_limits());
    HttpClient client(server.port());
    for (int request = 1; request <= 3; ++request) {
        ASSERT_TRUE(client.send(metrics_request())) << request;
        const auto answer = client.answer();
        ASSERT_TRUE(answer) << request;
        EXPECT_EQ(answer->status, 200);
        if (request < 3) {
            EXPECT_EQ(answer->headers.at("keep-alive"), "timeout=1, max=3") << request;
        } else {
            expect_closes(client, *answer, "the third of three");
        }
    }
}

TEST(CompanionServer, ClosesAConnectionLeftIdleForTheAnnouncedTime) {
    RunningServer server(small_limits());
    // Within the idle time after the connect, and again after an answer.
    HttpClient kept(server.port());
    // Two requests 600 ms apart, each inside the 1 s idle time, are answered. After that, the
    // server closes within 3 s, as it does for a connection that never sends.
    for (int request = 0; request < 2; ++request) {
        std::this_thread::sleep_for(600ms);
        ASSERT_TRUE(kept.send(metrics_request()));
        ASSERT_TRUE(kept.answer()) << request;
    }
    EXPECT_TRUE(kept.closed_by_server(3s));
    HttpClient silent(server.port());
    EXPECT_TRUE(silent.closed_by_server(3s));
}

TEST(CompanionServer, MakesRoomForAFreshClientWhenEveryPlaceIsTaken) {
    RunningServer server(small_limits());
    // Four places: two idle connections, two with a head begun.
    std::vector<std::unique_ptr<HttpClient>> held;
    // All four places are taken. Clients 2 and 3 have sent only a request line, so their heads are
    // begun but not complete.
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<HttpClient>(server.port()));
        if (i >= 2) {
            ASSERT_TRUE(held.back()->send("GET /metrics HTTP/1.1\r\n"));
        }
        // Clients connect 20 ms apart, so each starts waiting at a distinct moment and the oldest
        // is clear.
        std::this_thread::sleep_for(20ms);
    }
    // The fifth client is answered, and client 0, idle the longest, is the one closed.
    const auto answer = get(server.port(), "/metrics");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // The one that had waited longest made the room.
    EXPECT_TRUE(held.front()->closed_by_server(300ms));
}

// Who makes room for a fresh client: first the connections not in good
// standing (idle since the accept, a head begun, lingering after the last
// answer), then the ones answered once and kept for their next request, then
// those answered more than once, and only then those just accepted, which
// have not had the time to ask; within each, the one that has waited longest.
TEST(CompanionServer, MakesRoomFromThoseNotInGoodStandingFirstAndTheLongestWaiting) {
    // Steps, each a client and what it does: c connects, a asks and is
    // answered (kept), l asks for its last answer (then lingers), h begins a
    // head and leaves it incomplete. Then the fresh client connects, a
    // newcomer right after it if the case says so, and the fresh one asks.
    struct Case {
        const char* label;
        std::string_view steps;
        // Indices of the clients expected to be closed; every other client must stay open.
        std::vector<int> go;
        bool newcomer = false;
    };
    // Each step is three characters: a client digit, an act letter and a space. In "0c 1c 0h 2c
    // 3c", client 0 begins its head after client 1 connected, so 1 has waited longer and goes. In
    // "0c 0a 0a 1c 1a 2c 2a 3c 3a", 0 is answered twice and stays, while 1, the oldest of those
    // answered once, goes.
    const Case cases[] = {
        {"an answered client stays, the longest idle one goes", "0c 0a 1c 2c 3c", {1}},
        {"a head begun waits from its first byte, not from the accept", "0c 1c 0h 2c 3c", {1}},
        {"one lingering after its last answer goes before one idle since", "0c 0l 1c 2c 3c", {0}},
        {"all answered: the one whose answer is oldest goes", "0c 1c 2c 3c 0a 1a 2a 3a 0a", {1}},
        {"answered twice: it stays, one answered once since goes",
         "0c 0a 0a 1c 1a 2c 2a 3c 3a",
         {1}},
        {"all answered, a newcomer right after the fresh client: two answered go, not the fresh",
         "0c 1c 2c 3c 0a 1a 2a 3a",
         {0, 1},
         true},
    };
    // Three-second times keep every held connection from timing out during the steps, so only
    // making room closes any.
    auto limits = small_limits();
    limits.idle = 3s;
    limits.request = 3s;
    for (const auto& c : cases) {
        auto row_limits = limits;
        if (c.newcomer) {
            // The fresh client is spared if the newcomer comes within the
            // grace of its accept: ten graces leave room for a busy machine
            // that holds up either side between the two, and ten times no
            // grace is still none.
            row_limits.grace *= 10;
        }
        RunningServer server(row_limits);
        std::vector<std::unique_ptr<HttpClient>> clients(4);
        // Walks the steps three characters at a time. at + 1 < size admits the last step, which
        // has no trailing space.
        for (std::size_t at = 0; at + 1 < c.steps.size(); at += 3) {
            // The digits '0' to '3' pick one of the four slots.
            auto& connection = clients[c.steps[at] - '0'];
            const char act = c.steps[at + 1];
            if (act == 'c') {
                connection = std::make_unique<HttpClient>(server.port());
            } else if (act == 'h') {
                ASSERT_TRUE(connection->send("GET /metrics HTTP/1.1\r\n")) << c.label;
            } else {
                // 'a' and 'l' both send and read an answer; 'l' adds Connection: close, making it
                // that connection's last.
                ASSERT_TRUE(
                    connection->send(metrics_request(act == 'l' ? "Connection: close\r\n" : "")))
                    << c.label;
                ASSERT_TRUE(connection->answer()) << c.label;
            }
            // Each begins to wait after the one before, and the idle one
            // that goes is past the grace when the fresh client comes.
            std::this_thread::sleep_for(30ms);
        }
        // The fresh client takes a fifth place, and the newcomer, when present, a sixth, so two
        // held clients must go.
        HttpClient fresh(server.port());
        std::optional<HttpClient> newcomer;
        if (c.newcomer) {
            newcomer.emplace(server.port());
        }
        ASSERT_TRUE(fresh.send(metrics_request())) << c.label;
        const auto answer = fresh.answer();
        ASSERT_TRUE(answer) << c.label << ": the fresh client was closed unanswered";
        EXPECT_EQ(answer->status, 200) << c.label;
        for (int client = 0; client < 4; ++client) {
            const bool goes = std::ranges::find(c.go, client) != c.go.end();
            // Waits up to 500 ms for each expected close, and 50 ms to see each of the others stay
            // open.
            EXPECT_EQ(clients[client]->closed_by_server(goes ? 500ms : 50ms), goes)
                << c.label << ": client " << client;
        }
    }
}

// A client polling over its kept connection beside clients that each connect,
// ask once, are answered and hold on, many more than there are places, from
// several threads at once: every place the flood takes is one of its own.
TEST(CompanionServer, KeepsAPollersConnectionThroughAFloodOfConnectionsAnsweredOnce) {
    // Sixteen places. The poller is answered twice before the flood, which puts it among those
    // answered more than once.
    ConnectionLimits limits;
    limits.connections = 16;
    RunningServer server(limits);
    HttpClient poller(server.port());
    for (int poll = 0; poll < 2; ++poll) {
        ASSERT_TRUE(poller.send(metrics_request()));
        ASSERT_TRUE(poller.answer()) << "poll " << poll << " before the flood";
    }

    constexpr int flooders = 4;
    // Four threads holding 32 connections each make 128, eight times the 16 places.
    constexpr std::size_t held_by_each = 32;  // together eight times the places
    // 800 answers, fifty times the 16 places.
    constexpr int flood_answers_wanted = 50 * 16;
    std::atomic<bool> done{false};
    std::atomic<int> flood_answers{0};
    std::vector<std::thread> flood;
    for (int flooder = 0; flooder < flooders; ++flooder) {
        // Each thread connects, asks once with a 1 s limit, and keeps the client, dropping its
        // oldest once it holds more than 32.
        flood.emplace_back([&] {
            std::vector<std::unique_ptr<HttpClient>> held;
            while (!done) {
                auto client = std::make_unique<HttpClient>(server.port());
                if (client->send(metrics_request()) && client->answer(1s)) {
                    ++flood_answers;
                }
                held.push_back(std::move(client));
                if (held.size() > held_by_each) {
                    held.erase(held.begin());
                }
            }
        });
    }
    // Until the flood has filled the places fifty times over, and at least
    // ten polls went meanwhile.
    int polls = 0;
    bool kept = true;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Polls every 20 ms until the poller is dropped, or until ten polls and 800 flood answers have
    // both been reached, or until 30 s have passed.
    while (kept && (polls < 10 || flood_answers < flood_answers_wanted) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        kept = poller.send(metrics_request()) && poller.answer().has_value();
        ++polls;
    }
    done = true;
    for (auto& flooder : flood) {
        flooder.join();
    }
    EXPECT_TRUE(kept) << "the poller's connection was closed at poll " << polls << ", after "
                      << flood_answers << " answers to the flood";
    // The flood's count is checked only if the poller survived, since a dropped poller ends the
    // loop early.
    if (kept) {
        EXPECT_GE(flood_answers, flood_answers_wanted) << "the flood was slower than the deadline";
    }
}

#ifndef _WIN32
// The program as the dashboard's journey uses it: a fixture root, a port.
TEST(CompanionProgram, ServesTheSensorsBelowTheRootItIsGiven) {
    const int port = free_port();
    const std::filesystem::path root = std::filesystem::path(VELTRA_COMPANION_FIXTURES) / "desktop";
    // The fixture root is set only around the start, so the child inherits it while this process
    // does not keep it.
    ASSERT_EQ(setenv("VELTRAMONDE_SENSOR_ROOT", root.c_str(), 1), 0);
    auto& runner = platform::system_process_runner();
    const auto pid =
        runner.start_detached(VELTRA_COMPANION_PROGRAM, {"--port", std::to_string(port)});
    unsetenv("VELTRAMONDE_SENSOR_ROOT");
    ASSERT_TRUE(pid) << pid.error();

    auto answer = get(port, "/metrics", "Origin: app://localhost\r\n");
    // Retries every 50 ms, up to 100 times, about five seconds, while the program starts
    // listening.
    for (int attempt = 0; attempt < 100 && !answer; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        answer = get(port, "/metrics", "Origin: app://localhost\r\n");
    }
    (void)runner.terminate(*pid);
    ASSERT_TRUE(answer) << "the companion never answered on port " << port;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->headers.at("access-control-allow-origin"), "app://localhost");
    const auto body = nlohmann::json::parse(answer->body);
    EXPECT_GT(body["timestamp"].get<std::int64_t>(), 0);
    // The hardware name and the temperature come from the desktop fixture below the given root.
    EXPECT_EQ(body["data"]["motherboard"][0]["hardwareName"], "EXAMPLE B650M");
    EXPECT_EQ(body["data"]["cpu"][0]["temperatures"][0]["value"], 52);
}
#endif

}  // namespace
}  // namespace veltra::companion
