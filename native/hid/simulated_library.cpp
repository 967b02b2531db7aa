/*
 * Simulates a HID library from a JSON description file, read again whenever its modification time
 * or size changes, so a test can plug, unplug, stall or fail devices by editing the file. A shared
 * State holds the description, the journal of received reports and the departure counts; the
 * library and every SimulatedDevice handle share it through a shared_ptr. A handle looks its
 * interface up again in the current description on each call, so edits take effect on handles
 * already open. Input reports queue per handle by due time, and read() waits on a condition
 * variable for them.
 */
#include "hid/simulated_library.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace veltra::hid {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Always reports answer any read that finds nothing queued and due; Open reports are queued when a
// handle is created; Write reports are queued after a write whose bytes begin with match.
enum class Trigger { Always, Open, Write };

struct InputReport {
    Trigger when = Trigger::Always;
    Bytes match;  // for Write: the bytes a write must begin with
    // Time from the trigger until the report is due to a read.
    std::chrono::milliseconds delay{0};
    Bytes data;
};

// One interface of the description: its enumeration entry plus the scripted behaviour its handles
// follow.
struct SimulatedInterface {
    HidInterfaceEntry entry;
    std::size_t output_report_length = 0;
    std::chrono::milliseconds write_delay{0};
    std::chrono::milliseconds open_delay{0};
    // Part of identity_of, so changing it in the file turns the interface into a different device
    // and handles open on the old one see it as departed.
    std::uint32_t plug_count = 0;
    std::vector<Bytes> feature_reports;
    std::vector<InputReport> input_reports;
    std::map<std::string, std::string, std::less<>> errors;  // operation → library text
};

struct Description {
    std::vector<SimulatedInterface> interfaces;
    // When set, enumerate fails with this text; opens are not affected.
    std::optional<std::string> enumeration_error;
};

// ---- reading the description -------------------------------------------

std::optional<std::string> optional_text(const nlohmann::json& object, const char* key) {
    // A missing key and a JSON null both give nullopt; a value that is not a string throws, and
    // load_description turns that into an error.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

Trigger parse_trigger(const std::string& when) {
    if (when == "always") {
        return Trigger::Always;
    }
    if (when == "open") {
        return Trigger::Open;
    }
    if (when == "write") {
        return Trigger::Write;
    }
    throw std::invalid_argument("unknown input report trigger \"" + when + "\"");
}

InputReport parse_input_report(const nlohmann::json& json) {
    InputReport report;
    // A missing "when" means always, and a missing "match" is empty, which starts_with matches
    // against every write; "data" is required, at() throws without it.
    report.when = parse_trigger(json.value("when", std::string("always")));
    report.match = json.value("match", Bytes{});
    report.delay = std::chrono::milliseconds(json.value("delay_ms", std::uint32_t{0}));
    report.data = json.at("data").get<Bytes>();
    return report;
}

SimulatedInterface parse_interface(const nlohmann::json& json) {
    SimulatedInterface sim;
    sim.entry.vendor_id = json.at("vendor_id").get<std::uint16_t>();
    sim.entry.product_id = json.at("product_id").get<std::uint16_t>();
    sim.entry.serial_number = optional_text(json, "serial_number");
    sim.entry.manufacturer_string = optional_text(json, "manufacturer_string");
    sim.entry.product_string = optional_text(json, "product_string");
    sim.entry.path = json.value("path", std::string());
    // Numeric fields default to zero when absent; a value of the wrong type throws, which
    // load_description reports as an error naming the file.
    sim.output_report_length = json.value("output_report_length", std::size_t{0});
    sim.write_delay = std::chrono::milliseconds(json.value("write_delay_ms", std::uint32_t{0}));
    sim.open_delay = std::chrono::milliseconds(json.value("open_delay_ms", std::uint32_t{0}));
    sim.plug_count = json.value("plug_count", std::uint32_t{0});
    sim.feature_reports = json.value("feature_reports", std::vector<Bytes>{});
    for (const auto& report : json.value("input_reports", nlohmann::json::array())) {
        sim.input_reports.push_back(parse_input_report(report));
    }
    const auto errors = json.value("errors", nlohmann::json::object());
    for (const auto& [operation, text] : errors.items()) {
        sim.errors.emplace(operation, text.get<std::string>());
    }
    return sim;
}

Description parse_description(const nlohmann::json& json) {
    Description description;
    // The top level is either a bare array of interfaces or an object holding "interfaces" and an
    // optional "enumeration_error".
    const nlohmann::json& interfaces = json.is_array() ? json : json.at("interfaces");
    for (const auto& interface_json : interfaces) {
        description.interfaces.push_back(parse_interface(interface_json));
    }
    if (json.is_object()) {
        description.enumeration_error = optional_text(json, "enumeration_error");
    }
    return description;
}

HidResult<Description> load_description(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::unexpected(HidLibraryError::library(
            fmt::format("simulator: cannot read {}", file.generic_string())));
    }
    std::stringstream text;
    text << in.rdbuf();
    // Any exception from parsing or conversion becomes an error naming the file, so a file caught
    // half-written fails the call instead of ending the process.
    try {
        return parse_description(nlohmann::json::parse(text.str()));
    } catch (const std::exception& e) {
        return std::unexpected(HidLibraryError::library(
            fmt::format("simulator: {}: {}", file.generic_string(), e.what())));
    }
}

// Which interface of a (possibly reloaded) description an open handle belongs to.
// A new plug count is a device that was unplugged and plugged in again.
std::string identity_of(const SimulatedInterface& sim) {
    const HidInterfaceEntry& entry = sim.entry;
    // Example: path "/dev/hidraw3" with plug_count 2 gives "path:/dev/hidraw3#2"; editing
    // plug_count to 3 gives a new identity, so the old one counts as departed.
    if (!entry.path.empty()) {
        return fmt::format("path:{}#{}", entry.path, sim.plug_count);
    }
    return fmt::format("ids:{}:{}:{}#{}", entry.vendor_id, entry.product_id,
                       entry.serial_number.value_or("\x01none"), sim.plug_count);
}

std::int64_t unix_time_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// What hidraw refuses before a report reaches the device (HID_MAX_BUFFER_SIZE
// and the shortest report it sends); hidapi then answers strerror(EINVAL).
constexpr std::size_t kLongestReport = 16384;
constexpr std::size_t kShortestReport = 2;

// Checked before recording, so a refused report never reaches the journal or the log; a report of
// one byte, or of 16385, fails.
std::optional<HidLibraryError> refused_by_hidraw(std::span<const std::uint8_t> data) {
    if (data.size() < kShortestReport || data.size() > kLongestReport) {
        return HidLibraryError::library("Invalid argument");
    }
    return std::nullopt;
}

bool starts_with(const Bytes& data, const Bytes& prefix) {
    // An empty prefix matches any data.
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

}  // namespace

// ---- shared state of the library and its handles ---------------------------

struct SimulatedHidLibrary::State {
    // A developer's session runs for hours; the journal is for tests.
    static constexpr std::size_t kReceivedKept = 4096;

    // The description is reloaded when either the modification time or the size differs from those
    // of the last load.
    struct Stamp {
        std::filesystem::file_time_type modified;
        std::uintmax_t size = 0;
        bool operator==(const Stamp&) const = default;
    };

    std::filesystem::path file;
    std::optional<std::filesystem::path> log_file;

    mutable std::mutex mutex;  // everything below
    // Kept open: a line a report, a dozen reports a second for hours.
    std::ofstream log_stream;
    // Empty until the first successful load.
    std::optional<Stamp> stamp;
    std::shared_ptr<const Description> description;
    std::deque<ReceivedReport> received;  // the latest kReceivedKept
    // Raised in the SimulatedDevice constructor and lowered in its destructor.
    std::size_t open_handles = 0;
    // How often each interface has left the file: a handle opened before its
    // device left stays dead when the device comes back, as on a real system.
    std::map<std::string, std::uint64_t, std::less<>> departures;

    // The description, read again when the file changed. A file that cannot be
    // read or parsed is a failure; the last good description is kept for handles.
    HidResult<std::shared_ptr<const Description>> current() {
        // The check and the reload both run under the mutex, so concurrent callers load a changed
        // file once.
        std::scoped_lock lock(mutex);
        std::error_code error;
        const auto modified = std::filesystem::last_write_time(file, error);
        // The size is not asked for when the time already failed; an error from either fails the
        // call.
        const auto size = error ? 0 : std::filesystem::file_size(file, error);
        if (error) {
            return std::unexpected(HidLibraryError::library(
                fmt::format("simulator: cannot read {}", file.generic_string())));
        }
        const Stamp now{modified, size};
        // Reloads on a changed stamp, and on the first call when nothing is loaded yet.
        if (stamp != now || !description) {
            auto loaded = load_description(file);
            // A failed load leaves description and stamp untouched, so the next call tries again
            // and last_good still has the previous description.
            if (!loaded) {
                return std::unexpected(loaded.error());
            }
            auto next = std::make_shared<const Description>(std::move(*loaded));
            // Compares the old description with the new one before replacing it.
            count_departures(description.get(), *next);
            description = std::move(next);
            stamp = now;
        }
        return description;
    }

    void count_departures(const Description* before, const Description& after) {
        // On the first load there is nothing to depart from.
        if (before == nullptr) {
            return;
        }
        for (const auto& sim : before->interfaces) {
            const std::string identity = identity_of(sim);
            const bool stays = std::ranges::any_of(
                after.interfaces, [&](const auto& next) { return identity_of(next) == identity; });
            if (!stays) {
                // Example: the file first holds "path:/dev/hidraw3#1" and then "#2": the count for
                // "#1" becomes 1, so a handle opened while it was 0 fails lookup even if "#1"
                // comes back later.
                ++departures[identity];
            }
        }
    }

    std::uint64_t departures_of(const std::string& identity) {
        std::scoped_lock lock(mutex);
        const auto found = departures.find(identity);
        return found == departures.end() ? 0 : found->second;
    }

    // Takes the mutex only after current() has released it; with no good load yet this returns
    // null.
    std::shared_ptr<const Description> last_good() {
        if (auto fresh = current()) {
            return *fresh;
        }
        std::scoped_lock lock(mutex);
        return description;
    }

    // `written` is how much of the report the caller wrote (the rest is the
    // library's padding): the log keeps that part and the received length.
    void record(ReceivedReport report, std::optional<std::size_t> written = std::nullopt) {
        std::scoped_lock lock(mutex);
        // Feature requests go to the journal but never to the log file.
        if (log_file && report.kind != "feature_request") {
            append_log_line(report, written.value_or(report.data.size()));
        }
        received.push_back(std::move(report));
        // Keeps the journal bounded: past kReceivedKept the oldest entry is dropped.
        if (received.size() > kReceivedKept) {
            received.pop_front();
        }
    }

    // Runs with the mutex held by record.
    void append_log_line(const ReceivedReport& report, std::size_t written) {
        nlohmann::ordered_json line;
        line["timestamp_ms"] = unix_time_ms();
        line["serial"] = report.serial ? nlohmann::ordered_json(*report.serial) : nullptr;
        line["path"] = report.path;
        line["kind"] = report.kind;
        // Example: a caller writes 3 bytes that the library pads to 64: "data" holds the 3 bytes
        // and "length" is 64.
        line["data"] =
            Bytes(report.data.begin(), report.data.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                 written, report.data.size())));
        line["length"] = report.data.size();
        // Opened on the first line and again after a failed one; clear() resets the failure bits
        // left by the previous stream.
        if (!log_stream.is_open()) {
            log_stream.clear();
            log_stream.open(*log_file, std::ios::app | std::ios::binary);
        }
        // One line, flushed at once: tests read the log while reports come.
        log_stream << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n'
                   << std::flush;
        if (!log_stream) {
            log_stream.close();  // opened again for the next line
        }
    }
};

namespace {

using State = SimulatedHidLibrary::State;

class SimulatedDevice final : public HidDevice {
  public:
    // departures_at_open_ fixes the departure count seen at open; lookup compares against it on
    // every call.
    SimulatedDevice(std::shared_ptr<State> state, const SimulatedInterface& sim)
        : state_(std::move(state)),
          entry_(sim.entry),
          identity_(identity_of(sim)),
          output_report_length_(sim.output_report_length),
          departures_at_open_(state_->departures_of(identity_)) {
        {
            std::scoped_lock lock(state_->mutex);
            ++state_->open_handles;
        }
        // Open-triggered reports are queued with their delays counted from handle creation.
        queue_reports(sim, Trigger::Open, {});
    }

    ~SimulatedDevice() override {
        std::scoped_lock lock(state_->mutex);
        --state_->open_handles;
    }

    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    // Returns a queued report once due, else the Always report at once, else waits; a negative
    // timeout waits with no deadline.
    HidResult<std::size_t> read(std::span<std::uint8_t> buffer, int timeout_ms) override {
        auto present = lookup("read");
        if (!present) {
            return std::unexpected(present.error());
        }
        if (buffer.empty()) {
            return std::unexpected(HidLibraryError::library("buffer of zero bytes"));
        }
        std::optional<Clock::time_point> deadline;
        if (timeout_ms >= 0) {
            deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        }
        // Looked up once per call, in the description that lookup just fetched.
        const InputReport* always = find_always(**present);
        std::unique_lock lock(mutex_);
        for (;;) {
            const auto now = Clock::now();
            // A due queued report wins over the Always report, so scripted replies are not hidden
            // by it.
            if (!pending_.empty() && pending_.front().due <= now) {
                const Bytes report = std::move(pending_.front().data);
                pending_.pop_front();
                return deliver(report, buffer);
            }
            if (always != nullptr) {
                return deliver(always->data, buffer);
            }
            if (deadline && now >= *deadline) {
                // At the deadline with nothing to give, the read returns 0 bytes rather than an
                // error.
                return 0;
            }
            // Releases mutex_ while waiting; the loop checks again after every wake-up, including
            // spurious ones.
            wait_for_report(lock, deadline);
        }
    }

    HidResult<std::size_t> get_feature_report(std::span<std::uint8_t> buffer) override {
        auto present = lookup("get_feature_report");
        if (!present) {
            return std::unexpected(present.error());
        }
        if (buffer.empty()) {
            return std::unexpected(HidLibraryError::library("buffer of zero bytes"));
        }
        // The request is recorded with the whole caller buffer, whose first byte is the report id.
        state_->record(
            {"feature_request", entry_.serial_number, entry_.path, {buffer.begin(), buffer.end()}});
        const auto& reports = (*present)->feature_reports;
        // The first report whose first byte equals buffer[0]: with buffer[0] == 5 a report {5, 1,
        // 2} matches, and deliver cuts it to the buffer size.
        const auto report = std::ranges::find_if(
            reports, [&](const Bytes& r) { return !r.empty() && r[0] == buffer[0]; });
        if (report == reports.end()) {
            return std::unexpected(
                HidLibraryError::library(fmt::format("no feature report with id {}", buffer[0])));
        }
        return deliver(*report, buffer);
    }

    HidResult<std::size_t> send_feature_report(std::span<const std::uint8_t> data) override {
        auto present = lookup("send_feature_report");
        if (!present) {
            return std::unexpected(present.error());
        }
        if (auto refused = refused_by_hidraw(data)) {
            return std::unexpected(*refused);
        }
        // Only reports hidraw accepts are recorded; success returns the full length.
        state_->record({"feature", entry_.serial_number, entry_.path, {data.begin(), data.end()}});
        return data.size();
    }

  protected:
    // Taken from the description at open; a later edit of the file does not change it for this
    // handle.
    std::size_t output_report_length() const override { return output_report_length_; }

    // Takes the report as it is, as hidraw does; a device told to stall takes
    // it only after its delay, or not at all once the time-out has passed.
    HidResult<std::size_t> write_report(std::span<const std::uint8_t> report,
                                        std::chrono::milliseconds timeout) override {
        auto present = lookup("write");
        if (!present) {
            return std::unexpected(present.error());
        }
        if (auto refused = refused_by_hidraw(report)) {
            return std::unexpected(*refused);
        }
        const auto delay = (*present)->write_delay;
        // Example: write_delay 500 ms and timeout 200 ms sleep 200 ms and fail, recording nothing;
        // a delay equal to the timeout succeeds after it.
        if (delay > timeout) {
            std::this_thread::sleep_for(timeout);
            return std::unexpected(HidLibraryError::library(
                fmt::format("write timed out after {} ms", timeout.count())));
        }
        std::this_thread::sleep_for(delay);
        Bytes bytes(report.begin(), report.end());
        // unpadded_size_ comes from note_unpadded_size and only limits what the log keeps.
        state_->record({"output", entry_.serial_number, entry_.path, bytes}, unpadded_size_);
        // Write triggers are matched against the bytes as written, padding included.
        queue_reports(**present, Trigger::Write, bytes);
        return bytes.size();
    }

    void note_unpadded_size(std::size_t size) override { unpadded_size_ = size; }

  private:
    struct Pending {
        Clock::time_point due;
        Bytes data;
    };

    // The device as the current description has it; a device that left the file
    // has been unplugged. An error scripted for `operation` fails the call.
    HidResult<const SimulatedInterface*> lookup(std::string_view operation) {
        // description_ is refreshed on each call and holds the description that the returned
        // pointer points into, until the next lookup on this handle.
        description_ = state_->last_good();
        // Any departure since open makes the handle dead, even when an interface with the same
        // identity is in the file again.
        if (description_ && state_->departures_of(identity_) == departures_at_open_) {
            for (const auto& sim : description_->interfaces) {
                if (identity_of(sim) != identity_) {
                    continue;
                }
                if (const auto error = sim.errors.find(operation); error != sim.errors.end()) {
                    return std::unexpected(HidLibraryError::library(error->second));
                }
                return &sim;
            }
        }
        return std::unexpected(HidLibraryError::library("Device disconnected"));
    }

    // Only the first Always report is ever returned.
    static const InputReport* find_always(const SimulatedInterface& sim) {
        const auto found = std::ranges::find_if(
            sim.input_reports, [](const InputReport& r) { return r.when == Trigger::Always; });
        return found == sim.input_reports.end() ? nullptr : &*found;
    }

    void queue_reports(const SimulatedInterface& sim, Trigger trigger, const Bytes& written) {
        std::scoped_lock lock(mutex_);
        const auto now = Clock::now();
        for (const auto& report : sim.input_reports) {
            if (report.when != trigger ||
                (trigger == Trigger::Write && !starts_with(written, report.match))) {
                continue;
            }
            Pending pending{now + report.delay, report.data};
            // upper_bound keeps pending_ sorted by due time, and reports with equal due times stay
            // in the order they were queued.
            const auto at = std::ranges::upper_bound(pending_, pending.due, {}, &Pending::due);
            pending_.insert(at, std::move(pending));
        }
        // Wakes waiting readers so they check the queue again.
        ready_.notify_all();
    }

    void wait_for_report(std::unique_lock<std::mutex>& lock,
                         std::optional<Clock::time_point> deadline) {
        std::optional<Clock::time_point> until = deadline;
        // Waits until the earlier of the deadline and the front report's due time; with neither it
        // waits until queue_reports notifies.
        if (!pending_.empty() && (!until || pending_.front().due < *until)) {
            until = pending_.front().due;
        }
        if (until) {
            ready_.wait_until(lock, *until);
        } else {
            ready_.wait(lock);
        }
    }

    // A report longer than the buffer is cut: an 8-byte report into a 4-byte buffer returns 4 and
    // the rest is lost.
    static std::size_t deliver(const Bytes& report, std::span<std::uint8_t> buffer) {
        const std::size_t count = std::min(report.size(), buffer.size());
        std::copy_n(report.begin(), count, buffer.begin());
        return count;
    }

    std::shared_ptr<State> state_;
    HidInterfaceEntry entry_;
    std::string identity_;
    std::size_t output_report_length_;
    std::uint64_t departures_at_open_;
    std::optional<std::size_t> unpadded_size_;        // of the write under way
    std::shared_ptr<const Description> description_;  // keeps the looked-up interface alive

    std::mutex mutex_;  // pending_
    std::condition_variable ready_;
    std::deque<Pending> pending_;  // by due time
};

HidResult<std::unique_ptr<HidDevice>> open_found(const std::shared_ptr<State>& state,
                                                 const SimulatedInterface& sim) {
    // An error scripted for "open" fails the open before a handle exists, so open_handles does not
    // change.
    if (const auto error = sim.errors.find("open"); error != sim.errors.end()) {
        return std::unexpected(HidLibraryError::library(error->second));
    }
    return std::make_unique<SimulatedDevice>(state, sim);
}

// A device whose opens hang answers after its delay, as the file says then:
// it may have left meanwhile, or have been told to fail.
HidResult<std::unique_ptr<HidDevice>> open_interface(const std::shared_ptr<State>& state,
                                                     const SimulatedInterface& sim) {
    // Without a delay the interface the caller found is opened at once.
    if (sim.open_delay <= std::chrono::milliseconds::zero()) {
        return open_found(state, sim);
    }
    const std::string identity = identity_of(sim);
    std::this_thread::sleep_for(sim.open_delay);
    auto description = state->current();
    if (!description) {
        return std::unexpected(description.error());
    }
    // Matched by identity, so a changed plug_count or a removed entry answers Device disconnected.
    for (const auto& now : (*description)->interfaces) {
        if (identity_of(now) == identity) {
            return open_found(state, now);
        }
    }
    return std::unexpected(HidLibraryError::library("Device disconnected"));
}

}  // namespace

// Nothing is read here: the file is first loaded by the first enumerate or open.
SimulatedHidLibrary::SimulatedHidLibrary(std::filesystem::path description,
                                         std::optional<std::filesystem::path> log)
    : state_(std::make_shared<State>()) {
    state_->file = std::move(description);
    state_->log_file = std::move(log);
}

HidResult<std::vector<HidInterfaceEntry>> SimulatedHidLibrary::enumerate() {
    auto description = state_->current();
    if (!description) {
        return std::unexpected(description.error());
    }
    // Checked after a successful load, so a file that cannot be read reports that failure instead.
    if (const auto& error = (*description)->enumeration_error) {
        return std::unexpected(HidLibraryError::library(*error));
    }
    std::vector<HidInterfaceEntry> entries;
    for (const auto& sim : (*description)->interfaces) {
        entries.push_back(sim.entry);
    }
    return entries;
}

HidResult<std::unique_ptr<HidDevice>> SimulatedHidLibrary::open(
    std::uint16_t vendor_id, std::uint16_t product_id,
    const std::optional<std::string>& serial_number) {
    auto description = state_->current();
    if (!description) {
        return std::unexpected(description.error());
    }
    // The first interface that matches wins; without a serial number any serial matches.
    for (const auto& sim : (*description)->interfaces) {
        const auto& entry = sim.entry;
        if (entry.vendor_id == vendor_id && entry.product_id == product_id &&
            (!serial_number || entry.serial_number == serial_number)) {
            return open_interface(state_, sim);
        }
    }
    return std::unexpected(
        HidLibraryError::library("No HID device with the requested vendor and product id found"));
}

HidResult<std::unique_ptr<HidDevice>> SimulatedHidLibrary::open_path(const std::string& path) {
    auto description = state_->current();
    if (!description) {
        return std::unexpected(description.error());
    }
    for (const auto& sim : (*description)->interfaces) {
        // Only an exact path match is opened, and it goes through the same open delay and scripted
        // errors as an open by ids.
        if (sim.entry.path == path) {
            return open_interface(state_, sim);
        }
    }
    return std::unexpected(HidLibraryError::library("No HID device at path " + path));
}

std::vector<SimulatedHidLibrary::ReceivedReport> SimulatedHidLibrary::received_reports() const {
    std::scoped_lock lock(state_->mutex);
    // Copies the journal under the mutex, so the caller gets a snapshot that later records do not
    // change.
    return {state_->received.begin(), state_->received.end()};
}

std::size_t SimulatedHidLibrary::open_handle_count() const {
    std::scoped_lock lock(state_->mutex);
    return state_->open_handles;
}

}  // namespace veltra::hid
