#pragma once
// The built companion program, started for a test on a free port.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "companion/metrics_server.hpp"
#include "companion/tests/http_client.hpp"
#include "platform/process_runner.hpp"
#include "testing/fixture_tree.hpp"

namespace veltra::companion::testing {

inline int free_port() {
    MetricsServer probe([] { return nullptr; });
    return probe.bind(0).value();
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
    std::optional<platform::ProcessId> pid() const { return pid_; }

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

}  // namespace veltra::companion::testing
