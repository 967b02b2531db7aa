// The HTTP side over real loopback sockets, and the program itself.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "companion/metrics_server.hpp"
#include "platform/process_runner.hpp"

#ifndef _WIN32
#include <stdlib.h>

#include <chrono>
#include <filesystem>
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

#ifndef _WIN32
// The program as the dashboard's journey uses it: a fixture root, a port.
TEST(CompanionProgram, ServesTheSensorsBelowTheRootItIsGiven) {
    int port = 0;
    {
        MetricsServer probe([] { return nullptr; });
        port = probe.bind(0).value();
    }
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
