// The companion service: answers GET /metrics on 127.0.0.1:7117 with the PC's
// sensor readings until it is ended. The host starts it without arguments;
// "--port N" exists for tests.

#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "companion/metrics_server.hpp"
#include "companion/sampler.hpp"
#include "companion/sensor_source.hpp"

namespace {

using namespace veltra::companion;

constexpr std::string_view program = "RirerozoRezoduvAduriva";

// With no arguments the default port; otherwise exactly "--port" and a decimal number from 0 to
// 65535.
std::optional<int> port_from(int argc, char** argv) {
    if (argc == 1) {
        return metrics_port;
    }
    if (argc != 3 || std::string_view(argv[1]) != "--port") {
        return std::nullopt;
    }
    int port = 0;
    for (const char c : std::string_view(argv[2])) {
        // Stopping once the value passes 65535 keeps the multiplication from overflowing:
        // "9999999" stops at its sixth digit.
        if (c < '0' || c > '9' || port > 65535) {
            return std::nullopt;
        }
        port = port * 10 + (c - '0');
    }
    // An empty argument would otherwise pass the loop as port 0.
    if (std::string_view(argv[2]).empty() || port > 65535) {
        return std::nullopt;
    }
    return port;
}

}  // namespace

int main(int argc, char** argv) {
    const auto port = port_from(argc, argv);
    if (!port) {
        std::fprintf(stderr, "usage: %s [--port N]\n", program.data());
        // Exit code 2 marks bad arguments, 1 a failed bind.
        return 2;
    }
    std::unique_ptr<MetricsSampler> sampler;
    // The callback gives nullptr until the sampler exists, so requests are answered before the
    // first sample.
    MetricsServer server([&sampler] { return sampler ? sampler->latest() : nullptr; });
    const auto bound = server.bind(*port);
    if (!bound) {
        std::fprintf(stderr, "%s: %s\n", program.data(), bound.error().c_str());
        return 1;
    }
    // Created only after a successful bind, so a failed start never begins sampling.
    sampler = std::make_unique<MetricsSampler>(make_system_sensor_source());
    std::printf("serving http://%s:%d/metrics\n", loopback_address, *bound);
    // Flushes so a parent reading stdout through a pipe sees the line at once.
    std::fflush(stdout);
    server.serve();
    return 0;
}
