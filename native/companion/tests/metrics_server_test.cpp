// The HTTP side over real loopback sockets, and the program itself.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "companion/metrics_server.hpp"
#include "platform/process_runner.hpp"
#include "testing/fixture_tree.hpp"

#ifndef _WIN32
#include <stdlib.h>
#endif

namespace veltra::companion {
namespace {

using ::testing::HasSubstr;

const std::string body_text = R"({"timestamp":1,"data":{"cpu":[]}})";

// A server on a free loopback port, answering `body_text`, for one test.
class RunningServer {
  public:
    RunningServer()
        : server_([] { return std::make_shared<const std::string>(body_text); }),
          port_(server_.bind(0).value()),
          loop_([this] { server_.serve(); }) {}
    ~RunningServer() {
        server_.stop();
        loop_.join();
    }
    int port() const { return port_; }

  private:
    MetricsServer server_;
    int port_;
    std::thread loop_;
};

httplib::Result get(int port, const std::string& path, const httplib::Headers& headers = {},
                    const std::string& address = loopback_address) {
    httplib::Client client(address, port);
    client.set_connection_timeout(5);
    return client.Get(path, headers);
}

// One client connection over a plain socket, for what httplib's client hides:
// several requests on one connection, the exact headers, a server that closes.
class RawConnection {
  public:
    explicit RawConnection(int port) : socket_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ =
            ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        // Every wait below ends after five seconds at the latest.
#ifdef _WIN32
        const DWORD limit = 5000;
#else
        const timeval limit{5, 0};
#endif
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit),
                   sizeof limit);
    }
    ~RawConnection() {
#ifdef _WIN32
        closesocket(socket_);
#else
        ::close(socket_);
#endif
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const {
        return connected_;
    }

    bool send(std::string_view bytes) {
        return ::send(socket_, bytes.data(), static_cast<int>(bytes.size()), send_flags) ==
               static_cast<int>(bytes.size());
    }

    struct Answer {
        int status = 0;
        std::map<std::string, std::string> headers;  // names in lower case
        std::string body;
    };

    // The next answer, read to the end of its Content-Length; none when the
    // connection ends or stalls first.
    std::optional<Answer> answer() {
        std::size_t head_end = 0;
        while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos) {
            if (!receive()) {
                return std::nullopt;
            }
        }
        Answer answer;
        const std::string head = pending_.substr(0, head_end);
        answer.status = std::stoi(head.substr(head.find(' ') + 1, 3));
        for (std::size_t line = head.find("\r\n"); line != std::string::npos;) {
            const auto next = head.find("\r\n", line + 2);
            const auto text =
                head.substr(line + 2, next == std::string::npos ? next : next - line - 2);
            const auto colon = text.find(':');
            std::string name = text.substr(0, colon);
            std::ranges::transform(name, name.begin(),
                                   [](unsigned char c) { return std::tolower(c); });
            answer.headers[name] = text.substr(text.find_first_not_of(' ', colon + 1));
            line = next;
        }
        const auto length = std::stoul(answer.headers["content-length"]);
        pending_.erase(0, head_end + 4);
        while (pending_.size() < length) {
            if (!receive()) {
                return std::nullopt;
            }
        }
        answer.body = pending_.substr(0, length);
        pending_.erase(0, length);
        return answer;
    }

    // Whether the server has ended the connection (rather than gone quiet).
    bool closed_by_server() {
        char byte = 0;
        return ::recv(socket_, &byte, 1, 0) <= 0 && !timed_out();
    }

  private:
    bool receive() {
        char buffer[4096];
        const auto got = ::recv(socket_, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return false;
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    // A send to a connection the server has reset fails instead of raising SIGPIPE.
#ifdef MSG_NOSIGNAL
    static constexpr int send_flags = MSG_NOSIGNAL;
#else
    static constexpr int send_flags = 0;
#endif

    static bool timed_out() {
#ifdef _WIN32
        return WSAGetLastError() == WSAETIMEDOUT;
#else
        return errno == EAGAIN || errno == EWOULDBLOCK;
#endif
    }

    socket_t socket_;
    bool connected_ = false;
    std::string pending_;
};

std::string metrics_request(std::string_view extra_headers = {}) {
    return fmt::format("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n{}\r\n", extra_headers);
}

TEST(CompanionServer, AnswersMetricsAsJsonAndNothingElse) {
    RunningServer server;
    const auto metrics = get(server.port(), "/metrics");
    ASSERT_TRUE(metrics) << httplib::to_string(metrics.error());
    EXPECT_EQ(metrics->status, 200);
    EXPECT_EQ(metrics->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(metrics->body), nlohmann::json::parse(body_text));

    for (const char* other : {"/", "/metrics/", "/Metrics", "/metrics.json", "/../metrics"}) {
        const auto answer = get(server.port(), other);
        ASSERT_TRUE(answer) << other;
        EXPECT_EQ(answer->status, 404) << other;
    }
    httplib::Client client(loopback_address, server.port());
    const auto post = client.Post("/metrics", "{}", "application/json");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 404);
}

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
        httplib::Headers headers;
        if (origin) {
            headers.emplace("Origin", *origin);
        }
        const auto answer = get(server.port(), "/metrics", headers);
        const auto label = origin.value_or("(no Origin)");
        ASSERT_TRUE(answer) << label;
        EXPECT_EQ(answer->status, 200) << label;
        EXPECT_EQ(answer->has_header("Access-Control-Allow-Origin"), allowed) << label;
        if (allowed) {
            EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "app://localhost");
        }
        EXPECT_EQ(answer->get_header_value("Vary"), "Origin") << label;
    }
}

TEST(CompanionServer, RefusesHostNamesOtherThanLoopback) {
    RunningServer server;
    const auto port = std::to_string(server.port());
    const std::pair<std::string, int> cases[] = {
        {"127.0.0.1:" + port, 200},         {"localhost:" + port, 200},
        {"LocalHost:" + port, 200},         {"attacker.example:" + port, 403},
        {"127.0.0.1.example:" + port, 403}, {"localhost:1" + port, 403},
    };
    for (const auto& [host, status] : cases) {
        const auto answer = get(server.port(), "/metrics", {{"Host", host}});
        ASSERT_TRUE(answer) << host;
        EXPECT_EQ(answer->status, status) << host;
    }
}

TEST(CompanionServer, AnswersRequestsThatFollowAtOnceOnTheSameConnection) {
    RunningServer server;
    // A client held up beyond the announced keep-alive time may find the
    // connection closed and must connect again.
    auto connection = std::make_unique<RawConnection>(server.port());
    int answered = 0;
    int on_the_same_connection = 0;
    for (int request = 0; request < 10; ++request) {
        std::optional<RawConnection::Answer> answer;
        if (connection->send(metrics_request())) {
            answer = connection->answer();
        }
        if (!answer) {
            connection = std::make_unique<RawConnection>(server.port());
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

TEST(CompanionServer, AnswersUncompressedWhateverTheClientAccepts) {
    RunningServer server;
    for (const char* accepted : {"gzip, deflate, br", "br", "gzip", "identity"}) {
        RawConnection connection(server.port());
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

TEST(CompanionServer, RefusesALargeBodyBeforeReadingIt) {
    RunningServer server;
    const std::pair<const char*, std::string> cases[] = {
        {"512 MiB declared", "Content-Length: 536870912\r\n"},
        {"one byte over the limit", "Content-Length: 4097\r\n"},
        {"a chunked body", "Transfer-Encoding: chunked\r\n"},
        {"a length that is no number", "Content-Length: lots\r\n"},
    };
    for (const auto& [label, header] : cases) {
        RawConnection connection(server.port());
        // Only the head: the answer must not wait for the body.
        ASSERT_TRUE(connection.send(
            fmt::format("POST /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n{}\r\n", header)));
        const auto answer = connection.answer();
        ASSERT_TRUE(answer) << label;
        EXPECT_EQ(answer->status, 413) << label;
        EXPECT_TRUE(connection.closed_by_server()) << label;
    }
    // A small body is read and the request answered as before.
    RawConnection small(server.port());
    ASSERT_TRUE(
        small.send("POST /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4096\r\n\r\n" +
                   std::string(4096, 'x')));
    const auto refused = small.answer();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 404);
}

TEST(CompanionServer, AnswersWhileSlowAndIdleClientsHang) {
    RunningServer server;
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 100; ++i) {
        idle.push_back(std::make_unique<RawConnection>(server.port()));
    }
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server.port()));
    }
    // Each slow client sends its head one byte every 100 ms and never ends it.
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        const std::string head = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
        for (std::size_t sent = 0; !done; ++sent) {
            for (auto& client : slow) {
                client->send(sent < head.size() ? head.substr(sent, 1) : "x");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    httplib::Client client(loopback_address, server.port());
    client.set_connection_timeout(3);
    client.set_read_timeout(3);
    const auto answer = client.Get("/metrics");
    done = true;
    trickle.join();
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 200);
    // Idle connections are not held open for a request that never comes.
    EXPECT_TRUE(idle.front()->closed_by_server());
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

TEST(CompanionServer, BoundButNeverServedReleasesThePort) {
    int port = 0;
    {
        MetricsServer unused([] { return nullptr; });
        port = unused.bind(0).value();
    }
    MetricsServer again([] { return nullptr; });
    EXPECT_EQ(again.bind(port), port);
}

TEST(CompanionProgram, ExitsWithCodeOneAndAMessageWhenThePortIsTaken) {
    RunningServer holder;
    const auto run = platform::system_process_runner().run(
        VELTRA_COMPANION_PROGRAM, {"--port", std::to_string(holder.port())});
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->exit_code, 1);
    EXPECT_THAT(run->stderr_text(),
                HasSubstr("cannot listen on 127.0.0.1:" + std::to_string(holder.port())));
}

TEST(CompanionProgram, RefusesArgumentsItDoesNotKnow) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--port"}, {"--port", "70000"}, {"--port", "12x"}, {"serve"}}) {
        const auto run = platform::system_process_runner().run(VELTRA_COMPANION_PROGRAM, arguments);
        ASSERT_TRUE(run) << run.error();
        EXPECT_EQ(run->exit_code, 2) << arguments.back();
    }
}

int free_port() {
    MetricsServer probe([] { return nullptr; });
    return probe.bind(0).value();
}

bool says_close(const RawConnection::Answer& answer) {
    const auto found = answer.headers.find("connection");
    if (found == answer.headers.end()) {
        return false;
    }
    std::string value = found->second;
    std::ranges::transform(value, value.begin(), [](unsigned char c) { return std::tolower(c); });
    return value == "close";
}

// The built program on a free port, run from a copy under a name of its own:
// a host that exits anywhere on the machine ends every process of the
// companion's name.
class StartedProgram {
  public:
    StartedProgram() : port_(free_port()) {
        const std::filesystem::path built(VELTRA_COMPANION_PROGRAM);
        const auto copy = folder_ / ("companion-under-test" + built.extension().string());
        std::filesystem::copy_file(built, copy);
        auto pid = runner_.start_detached(copy.string(), {"--port", std::to_string(port_)});
        if (pid) {
            pid_ = *pid;
        }
    }
    ~StartedProgram() {
        if (pid_) {
            (void)runner_.terminate(*pid_);
        }
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    int port() const { return port_; }

    // Whether it answers within a few seconds of its start.
    bool answering() const {
        for (int attempt = 0; pid_ && attempt < 100; ++attempt) {
            if (get(port_, "/metrics")) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

  private:
    platform::testing::FixtureTree folder_{"companion"};
    platform::ProcessRunner& runner_ = platform::system_process_runner();
    int port_;
    std::optional<platform::ProcessId> pid_;
};

// A client as HTTP/1.1 allows it: it keeps its connection for the next poll
// unless an answer said "Connection: close".
TEST(CompanionProgram, AClientThatKeepsTheConnectionGetsEveryAnswer) {
    StartedProgram companion;
    ASSERT_TRUE(companion.answering());
    struct Case {
        const char* label;
        std::chrono::milliseconds pause;
        int polls;
    };
    for (const Case& c : {Case{"polls one after another", std::chrono::milliseconds(0), 10},
                          Case{"one-second pauses", std::chrono::milliseconds(1000), 4}}) {
        std::unique_ptr<RawConnection> connection;
        for (int poll = 0; poll < c.polls; ++poll) {
            std::this_thread::sleep_for(poll > 0 ? c.pause : std::chrono::milliseconds(0));
            if (!connection) {
                connection = std::make_unique<RawConnection>(companion.port());
                ASSERT_TRUE(connection->connected()) << c.label;
            }
            std::optional<RawConnection::Answer> answer;
            if (connection->send(metrics_request())) {
                answer = connection->answer();
            }
            ASSERT_TRUE(answer) << c.label << ": poll " << poll
                                << " lost, the connection ended without an answer";
            EXPECT_EQ(answer->status, 200) << c.label;
            EXPECT_TRUE(nlohmann::json::accept(answer->body)) << c.label;
            if (says_close(*answer)) {
                EXPECT_TRUE(connection->closed_by_server()) << c.label;
                connection.reset();
            }
        }
    }
}

#ifndef _WIN32
// The program as the dashboard's journey uses it: a fixture root, a port.
TEST(CompanionProgram, ServesTheSensorsBelowTheRootItIsGiven) {
    const int port = free_port();
    const std::filesystem::path root = std::filesystem::path(VELTRA_COMPANION_FIXTURES) / "desktop";
    ASSERT_EQ(setenv("VELTRAMONDE_SENSOR_ROOT", root.c_str(), 1), 0);
    auto& runner = platform::system_process_runner();
    const auto pid =
        runner.start_detached(VELTRA_COMPANION_PROGRAM, {"--port", std::to_string(port)});
    unsetenv("VELTRAMONDE_SENSOR_ROOT");
    ASSERT_TRUE(pid) << pid.error();

    auto answer = get(port, "/metrics", {{"Origin", "app://localhost"}});
    for (int attempt = 0; attempt < 100 && !answer; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        answer = get(port, "/metrics", {{"Origin", "app://localhost"}});
    }
    (void)runner.terminate(*pid);
    ASSERT_TRUE(answer) << "the companion never answered on port " << port;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "app://localhost");
    const auto body = nlohmann::json::parse(answer->body);
    EXPECT_GT(body["timestamp"].get<std::int64_t>(), 0);
    EXPECT_EQ(body["data"]["motherboard"][0]["hardwareName"], "EXAMPLE B650M");
    EXPECT_EQ(body["data"]["cpu"][0]["temperatures"][0]["value"], 52);
}
#endif

}  // namespace
}  // namespace veltra::companion
