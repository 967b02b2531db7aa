#pragma once
// The HTTP side of the companion: GET /metrics on the loopback address only,
// served from one event loop.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "companion/connection_limits.hpp"
#include "companion/endpoint.hpp"
#include "companion/free_memory.hpp"

namespace veltra::companion {

class MetricsServer {
  public:
    using BodyProvider = std::function<std::shared_ptr<const std::string>()>;
    // Hands the memory that gone connections left back to the system.
    using GiveBack = std::function<void()>;

    explicit MetricsServer(BodyProvider body, ConnectionLimits limits = {},
                           GiveBack give_back = give_back_free_memory);
    ~MetricsServer();

    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Takes the port on 127.0.0.1 (0: any free one) and answers the port;
    // fails when the port is taken, never sharing it with another listener.
    std::expected<int, std::string> bind(int port);

    // Answers requests until stop(); returns at once when not bound.
    void serve();
    // From any thread; ends every connection.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace veltra::companion
