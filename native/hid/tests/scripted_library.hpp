/*
 * Gives tests a HidLibrary whose enumerations, opens and device calls they set by hand, to drive
 * failure paths. ScriptedLibrary answers enumerations from a queue and falls back to `listed` once
 * the queue is empty. It can also throw on a set number of enumerations. Every open goes through
 * make_device, which counts the call, runs before_open and returns open_error if one is set;
 * otherwise it builds a ScriptedDevice from the per-path calls or from device_calls. Each
 * ScriptedDevice raises the shared open_devices counter while it lives, so a test can see how many
 * handles are still open. Gate lets a scripted call block until the test releases it, and lets the
 * test wait until the call has arrived.
 */
#pragma once
// A HID library whose answers a test scripts, for the failure paths the
// simulator does not produce.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hid/hid_library.hpp"

namespace veltra::hid::test_support {

// The defaults act like a device that takes every write and feature report whole and has nothing
// to read, so a test replaces only the call it scripts. The calls are copied into each device at
// open, so a later change reaches only devices opened after it.
struct ScriptedDeviceCalls {
    std::function<HidResult<std::size_t>(std::span<const std::uint8_t>)> write =
        [](std::span<const std::uint8_t> data) -> HidResult<std::size_t> { return data.size(); };
    std::function<HidResult<std::size_t>(std::span<std::uint8_t>, int)> read =
        [](std::span<std::uint8_t>, int) -> HidResult<std::size_t> { return 0; };
    std::function<HidResult<std::size_t>(std::span<const std::uint8_t>)> send_feature_report =
        [](std::span<const std::uint8_t> data) -> HidResult<std::size_t> { return data.size(); };
};

class ScriptedDevice final : public HidDevice {
  public:
    // The counter is shared with the library through the shared_ptr, so it outlives any device; it
    // goes up here and down in the destructor.
    ScriptedDevice(ScriptedDeviceCalls calls, std::shared_ptr<std::atomic<int>> open_count)
        : calls_(std::move(calls)), open_count_(std::move(open_count)) {
        ++*open_count_;
    }
    ~ScriptedDevice() override { --*open_count_; }
    // A copy would decrement the shared counter on destruction without ever having raised it.
    ScriptedDevice(const ScriptedDevice&) = delete;
    ScriptedDevice& operator=(const ScriptedDevice&) = delete;

    HidResult<std::size_t> read(std::span<std::uint8_t> buffer, int timeout_ms) override {
        return calls_.read(buffer, timeout_ms);
    }
    // This call is not scriptable: it reports the whole buffer as filled and leaves its bytes
    // untouched.
    HidResult<std::size_t> get_feature_report(std::span<std::uint8_t> buffer) override {
        return buffer.size();
    }
    HidResult<std::size_t> send_feature_report(std::span<const std::uint8_t> data) override {
        return calls_.send_feature_report(data);
    }

  protected:
    // A zero length asks the library layer for no padding, so write_report gets the bytes exactly
    // as the test wrote them.
    std::size_t output_report_length() const override { return 0; }
    // The time-out is dropped: a scripted write answers whenever its function returns.
    HidResult<std::size_t> write_report(std::span<const std::uint8_t> data,
                                        std::chrono::milliseconds) override {
        return calls_.write(data);
    }

  private:
    ScriptedDeviceCalls calls_;
    std::shared_ptr<std::atomic<int>> open_count_;
};

class ScriptedLibrary final : public HidLibrary {
  public:
    // Answers of the coming enumerations; once used up, `listed`.
    std::deque<HidResult<std::vector<HidInterfaceEntry>>> enumerations;
    // This list answers every enumeration once the queue is empty; it is empty by default.
    std::vector<HidInterfaceEntry> listed;
    // When set, every open fails with this error, but only after open_calls has counted it and
    // before_open has run.
    std::optional<HidLibraryError> open_error;
    ScriptedDeviceCalls device_calls;
    // The calls of the devices opened by path, where they differ.
    std::map<std::string, ScriptedDeviceCalls> calls_by_path;
    // Called at the start of every open, with the path ("" when by ids).
    std::function<void(const std::string&)> before_open = [](const std::string&) {};
    // Counts every enumerate call, including the ones that throw.
    std::atomic<int> enumerate_calls = 0;
    // How many of the coming enumerations throw instead of answering.
    std::atomic<int> enumerations_that_throw = 0;
    std::atomic<int> open_calls = 0;
    // Each device opened holds this counter too; its value is the number of devices not yet
    // destroyed.
    std::shared_ptr<std::atomic<int>> open_devices = std::make_shared<std::atomic<int>>(0);

    HidResult<std::vector<HidInterfaceEntry>> enumerate() override {
        ++enumerate_calls;
        // The throw comes before the queue is read, so a throwing enumeration uses up no queued
        // answer.
        if (enumerations_that_throw > 0) {
            --enumerations_that_throw;
            throw std::runtime_error("enumeration failed");
        }
        if (enumerations.empty()) {
            return listed;
        }
        auto next = std::move(enumerations.front());
        enumerations.pop_front();
        return next;
    }
    // Vendor, product and serial are ignored: an open by ids looks up its calls under the empty
    // path.
    HidResult<std::unique_ptr<HidDevice>> open(std::uint16_t, std::uint16_t,
                                               const std::optional<std::string>&) override {
        return make_device("");
    }
    HidResult<std::unique_ptr<HidDevice>> open_path(const std::string& path) override {
        return make_device(path);
    }

  private:
    // For example, with calls_by_path holding "p", open_path("p") gets those calls, while
    // open_path("q") and any open by ids get device_calls. All three count in open_calls even when
    // open_error fails them.
    HidResult<std::unique_ptr<HidDevice>> make_device(const std::string& path) {
        ++open_calls;
        before_open(path);
        if (open_error) {
            return std::unexpected(*open_error);
        }
        const auto scripted = calls_by_path.find(path);
        return std::make_unique<ScriptedDevice>(
            scripted == calls_by_path.end() ? device_calls : scripted->second, open_devices);
    }
};

// A gate a scripted call waits at until the test opens it.
class Gate {
  public:
    // Marks the caller as arrived and wakes wait_entered before blocking. The predicate keeps a
    // spurious wake-up from passing a closed gate. Once opened, the gate stays open, so later
    // callers go straight through.
    void wait_open() {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    // Returns once any caller has reached wait_open, even if the gate was already open by then.
    void wait_entered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_; });
    }
    void open() {
        std::scoped_lock lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

}  // namespace veltra::hid::test_support
