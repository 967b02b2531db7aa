#pragma once
// Numbered device writes through the whole command path (JSON argument text,
// dispatcher, task, blocking pool, simulated device, encoded answer) from
// several callers at once, and the tally of the simulator's report log that
// tells whether every report arrived exactly once. Shared by the tests and the
// benchmarks.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "commands/task_runner.hpp"
#include "hid/hid_commands.hpp"
#include "hid/hid_manager.hpp"
#include "hid/simulated_library.hpp"
#include "hid/tests/simulator_files.hpp"

namespace veltra::hid::test_support {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kNumberedReportSize = 20;
inline constexpr std::uint8_t kNumberedReportId = 1;

// Report id, caller, the sequence number (four bytes, least significant first),
// then filler, 20 bytes in all.
inline Bytes numbered_report(std::uint8_t caller, std::uint32_t sequence) {
    Bytes report(kNumberedReportSize, 0);
    report[0] = kNumberedReportId;
    report[1] = caller;
    for (std::size_t i = 0; i < 4; ++i) {
        report[2 + i] = static_cast<std::uint8_t>(sequence >> (8 * i));
    }
    for (std::size_t i = 6; i < report.size(); ++i) {
        report[i] = static_cast<std::uint8_t>(i * 13);
    }
    return report;
}

// The argument text of `write_to_hid_device_by_serial` as the bridge receives it.
inline std::string write_arguments_text(const std::string& serial, const Bytes& data) {
    return nlohmann::json{{"serialNumber", serial}, {"data", data}}.dump();
}

// What the report log says about the numbered writes of `callers`.
struct DeliveryTally {
    std::size_t delivered_once = 0;
    std::size_t lost = 0;        // answered as written, never logged
    std::size_t duplicated = 0;  // logged more often than once
    std::size_t stray = 0;       // not a numbered report that was sent, or on another device
};

// `serials[c]` is the device caller c wrote to, `answered[c]` how many numbered
// writes (sequence 0 onwards) it had answered successfully.
inline DeliveryTally tally_report_log(const std::vector<nlohmann::json>& lines,
                                      const std::vector<std::string>& serials,
                                      const std::vector<std::uint32_t>& answered) {
    std::vector<std::vector<std::uint32_t>> seen(serials.size());
    for (std::size_t caller = 0; caller < serials.size(); ++caller) {
        seen[caller].assign(answered[caller], 0);
    }
    DeliveryTally tally;
    for (const nlohmann::json& line : lines) {
        const Bytes data = line.value("data", Bytes{});
        if (line.value("kind", std::string()) != "output" || data.size() != kNumberedReportSize ||
            data[0] != kNumberedReportId || data[1] >= serials.size()) {
            ++tally.stray;
            continue;
        }
        const std::size_t caller = data[1];
        const std::uint32_t sequence = static_cast<std::uint32_t>(
            data[2] | data[3] << 8 | data[4] << 16 | static_cast<std::uint32_t>(data[5]) << 24);
        if (sequence >= answered[caller] ||
            line.value("serial", nlohmann::json()) != serials[caller] ||
            data != numbered_report(static_cast<std::uint8_t>(caller), sequence)) {
            ++tally.stray;
            continue;
        }
        ++seen[caller][sequence];
    }
    for (const auto& counts : seen) {
        for (const std::uint32_t count : counts) {
            tally.lost += count == 0 ? 1 : 0;
            tally.delivered_once += count == 1 ? 1 : 0;
            tally.duplicated += count > 1 ? count - 1 : 0;
        }
    }
    return tally;
}

class NoResourceFolder final : public platform::AppHandle {
  public:
    std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
};

// The HID commands registered on a private manager slot over a simulated device
// set that logs every report it receives into a private folder (unless told not to).
class CommandPath {
  public:
    explicit CommandPath(const std::filesystem::path& devices, bool log_reports = true)
        : library_(std::make_shared<SimulatedHidLibrary>(
              devices, log_reports ? std::optional(files_.log()) : std::nullopt)) {
        register_hid_commands(dispatcher_, slot_, [library = library_]() {
            return HidResult<std::shared_ptr<HidLibrary>>(library);
        });
    }

    // Parses the argument text and dispatches the call; the answer arrives later.
    std::future<commands::CommandAnswer> start(const std::string& name,
                                               const std::string& arguments_text) {
        auto answer = std::make_shared<std::promise<commands::CommandAnswer>>();
        auto arrived = answer->get_future();
        const bool handled = dispatcher_.dispatch(
            {name, nlohmann::json::parse(arguments_text), context_,
             commands::Responder([answer](commands::CommandAnswer a) { answer->set_value(a); })});
        if (!handled) {
            answer->set_value(std::unexpected("Command " + name + " not handled"));
        }
        return arrived;
    }

    // Parses the argument text, dispatches the call and waits for its answer.
    commands::CommandAnswer call(const std::string& name, const std::string& arguments_text) {
        return start(name, arguments_text).get();
    }

    // The serial numbers of the first `count` devices of the set, each connected.
    std::expected<std::vector<std::string>, std::string> connect_devices(std::size_t count) {
        const auto scan = call("scan_hid_devices", "{}");
        if (!scan) {
            return std::unexpected(scan.error());
        }
        std::vector<std::string> serials;
        for (const auto& device : nlohmann::json::parse(*scan)) {
            if (serials.size() == count) {
                break;
            }
            const std::string serial = device.at("serial_number").get<std::string>();
            const auto connected = call("connect_hid_device_by_serial",
                                        nlohmann::json{{"serialNumber", serial}}.dump());
            if (!connected) {
                return std::unexpected(connected.error());
            }
            serials.push_back(serial);
        }
        if (serials.size() < count) {
            return std::unexpected("the device set has fewer devices than callers");
        }
        return serials;
    }

    std::vector<nlohmann::json> report_log() const { return files_.log_lines(); }

  private:
    SimulatorFiles files_;
    std::shared_ptr<SimulatedHidLibrary> library_;
    HidManagerSlot slot_;
    commands::TaskRunner runner_;
    commands::CommandDispatcher dispatcher_{runner_};
    commands::CallContext context_{std::make_shared<NoResourceFolder>(), "main"};
};

// What the callers of one run did.
struct WriteRun {
    std::vector<std::uint32_t> answered;  // per caller: numbered writes answered as written
    std::size_t failed = 0;               // answers that were errors or an unexpected count
    std::chrono::steady_clock::duration elapsed{};
};

// Caller c writes numbered reports to `serials[c]`, waiting for each answer
// before it sends the next, until `keep_going(c, sent)` says stop; all callers
// start together.
inline WriteRun run_numbered_writes(
    CommandPath& path, const std::vector<std::string>& serials, std::size_t expected_count,
    const std::function<bool(std::size_t, std::uint32_t)>& keep_going) {
    WriteRun run;
    run.answered.assign(serials.size(), 0);
    std::atomic<std::size_t> failed{0};
    std::atomic<std::size_t> waiting{serials.size()};
    const std::string expected_answer = std::to_string(expected_count);
    const auto started = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> callers;
        for (std::size_t c = 0; c < serials.size(); ++c) {
            callers.emplace_back([&, c] {
                waiting.fetch_sub(1);
                while (waiting.load() != 0) {
                    std::this_thread::yield();
                }
                std::uint32_t sent = 0;
                for (; keep_going(c, sent); ++sent) {
                    const auto answer = path.call(
                        "write_to_hid_device_by_serial",
                        write_arguments_text(serials[c],
                                             numbered_report(static_cast<std::uint8_t>(c), sent)));
                    if (!answer || *answer != expected_answer) {
                        failed.fetch_add(1);
                        break;  // the tally counts only an unbroken run of answered writes
                    }
                }
                run.answered[c] = sent;
            });
        }
    }
    run.elapsed = std::chrono::steady_clock::now() - started;
    run.failed = failed.load();
    return run;
}

}  // namespace veltra::hid::test_support
