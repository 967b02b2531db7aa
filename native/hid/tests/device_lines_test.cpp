// The lines of device calls: one device's calls in order and one at a time,
// other devices beside them, a short queue, and one open or scan at a time.

#include "hid/device_lines.hpp"

#include <atomic>
#include <chrono>
#include <deque>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/task_runner.hpp"
#include "hid/hid_commands.hpp"
#include "hid/opens_under_way.hpp"
#include "hid/tests/scripted_library.hpp"
#include "testing/call_command.hpp"

namespace veltra::hid {
namespace {

using commands::testing::PendingAnswer;
using commands::testing::show;
using commands::testing::start_command;
using nlohmann::json;
using test_support::Gate;
using test_support::ScriptedDeviceCalls;
using test_support::ScriptedLibrary;
using ::testing::Each;
using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;

// Builds the text that `show` gives for a successful answer, so an expectation reads like the
// answer it is compared with.
std::string ok(const std::string& text) {
    return "ok " + text;
}
// The failing counterpart of `ok`: the expected text of an answer that carries an error.
std::string error(const std::string& text) {
    return "error " + text;
}

// Waits, at most a few seconds, until `holds` is true; false if it never was.
template <class Predicate>
bool eventually(Predicate holds) {
    // The five-second deadline keeps a broken line from hanging the test. Until then the loop
    // spins with a yield instead of sleeping, so a condition that soon holds is seen at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// ---- the lines alone -----------------------------------------------------------

class DeviceLinesTest : public ::testing::Test {
  protected:
    // A thread per busy spell, as a pool with threads to spare gives.
    DeviceLines lines{[this](DeviceLines::Call call) {
                          // The scheduler can be called from a thread it started earlier, when
                          // that thread's spell hands over more work. So the deque is only touched
                          // under this lock.
                          std::scoped_lock lock(threads_mutex);
                          // Each handed-over call gets its own jthread. The thread count then
                          // shows how many spells there were, which the first test uses to prove
                          // that a whole spell stays on one thread.
                          threads.emplace_back([call = std::move(call)] { call(); });
                      },
                      4};
    std::mutex threads_mutex;
    std::deque<std::jthread> threads;  // keeps its elements in place as it grows

    // The helper defaults to Bounded, so the tests meet the limit of 4 given to the lines above:
    // four calls wait, and the next one is refused.
    DeviceLines::Admission add(const std::string& line, DeviceLines::Call call,
                               DeviceLines::Bound bound = DeviceLines::Bound::Bounded) {
        return lines.add(line, call, bound);
    }
    // Joins every thread started so far, and those they started meanwhile.
    void join_all() {
        // It walks by index and reads the size again under the lock on each round, because a
        // thread being joined may start another one meanwhile. The join itself runs outside the
        // lock, since the joined thread may need the lock to start the next one.
        for (std::size_t joined = 0;; ++joined) {
            std::jthread* next = nullptr;
            {
                std::scoped_lock lock(threads_mutex);
                if (joined == threads.size()) {
                    return;
                }
                next = &threads[joined];
            }
            // join_all runs several times in one test, starting from index 0 each time. Threads
            // joined on an earlier round are no longer joinable and are skipped.
            if (next->joinable()) {
                next->join();
            }
        }
    }
};

// Call 0 blocks at the gate while calls 1 to 4 are added. All five must run in the order they were
// added, never two at once, and all on the thread that the first call started.
TEST_F(DeviceLinesTest, OneLineRunsItsCallsInOrderAndOneAtATime) {
    Gate first;
    std::mutex mutex;
    std::vector<int> ran;
    std::atomic<int> running = 0;
    std::atomic<int> most_at_once = 0;
    const auto call = [&](int n) {
        return [&, n] {
            // Records the highest number of calls running at the same moment. Any overlap on line
            // A would push this above 1.
            most_at_once = std::max(most_at_once.load(), ++running);
            if (n == 0) {
                first.wait_open();
            }
            {
                std::scoped_lock lock(mutex);
                ran.push_back(n);
            }
            --running;
        };
    };
    add("A", call(0));
    // Waits until call 0 is running, so the next four find the line busy and are answered Queued
    // instead of starting.
    first.wait_entered();
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(add("A", call(n)), DeviceLines::Admission::Queued);
    }
    EXPECT_EQ(lines.waiting("A"), 4u);
    first.open();
    join_all();
    EXPECT_THAT(ran, ElementsAre(0, 1, 2, 3, 4));
    EXPECT_EQ(most_at_once, 1);
    EXPECT_EQ(threads.size(), 1u);  // the whole spell on one thread
}

// Line A stays stalled while ten calls go to line B. Each B call must still be answered.
TEST_F(DeviceLinesTest, AStalledLineHoldsUpNoOther) {
    Gate stalled;
    add("A", [&] { stalled.wait_open(); });
    stalled.wait_entered();
    std::atomic<int> answered = 0;
    for (int n = 1; n <= 10; ++n) {
        add("B", [&] { ++answered; });
        // Each B call is awaited before the next is added. So every one of them finds B idle and
        // starts a new spell beside the stalled A.
        while (answered < n) {
            std::this_thread::yield();
        }
    }
    // B's line is gone once its last call has returned: only A, still stalled, is left.
    EXPECT_TRUE(eventually([&] { return lines.busy_lines() == 1u; }));
    // A's stalled call is running, not waiting, so A's queue is empty.
    EXPECT_EQ(lines.waiting("A"), 0u);
    stalled.open();
    join_all();
}

// A held call keeps its line busy after its function has returned, until its Done is called.
// Meanwhile no thread is used for that line, and other lines go on running.
TEST_F(DeviceLinesTest, AHeldCallHoldsItsLineWithoutAThreadUntilItIsDone) {
    DeviceLines::Done release;
    std::mutex mutex;
    std::vector<std::string> ran;
    const auto note = [&](std::string what) {
        std::scoped_lock lock(mutex);
        ran.push_back(std::move(what));
    };
    DeviceLines::HeldCall held = [&](DeviceLines::Done done) {
        note("held");
        // Keeping the Done is what keeps line A held after this function returns.
        release = std::move(done);  // ended later, from another thread
    };
    lines.add_held("A", held);
    add("A", [&] { note("behind"); });
    std::atomic<bool> other_ran = false;
    add("B", [&] { other_ran = true; });
    // join_all can return because no thread is left on line A, even though the line is still held.
    join_all();  // the held call returned: no thread runs line A now
    EXPECT_TRUE(other_ran);
    // The call waiting here is "behind": it cannot run until the held call is released.
    EXPECT_EQ(lines.waiting("A"), 1u);
    {
        std::scoped_lock lock(mutex);
        EXPECT_THAT(ran, ElementsAre("held"));
    }

    // Release happens from a thread other than the one that ran the held call. Only then does
    // "behind" run, on a thread that the scheduler starts.
    std::jthread([&] { release(); }).join();
    release();  // once is enough: a second call runs nothing again
    join_all();
    EXPECT_THAT(ran, ElementsAre("held", "behind"));
    EXPECT_EQ(lines.busy_lines(), 0u);

    // A held call that fails has ended all the same.
    DeviceLines::HeldCall failing = [](DeviceLines::Done) { throw std::runtime_error("failed"); };
    // The throw ends the held call as if its Done had been called. Otherwise "after the failure"
    // would wait forever and the line would stay busy.
    lines.add_held("A", failing);
    add("A", [&] { note("after the failure"); });
    join_all();
    EXPECT_EQ(ran.back(), "after the failure");
    EXPECT_EQ(lines.busy_lines(), 0u);
}

// ---- the opens under way ----------------------------------------------------------

TEST(OpensUnderWayTest, AWaiterWaitsForTheOpensOfItsKeyAskedBeforeItOnly) {
    // begin hands out a ticket for each open of a key. `after(key, t, f)` runs f once every open
    // of that key with a ticket up to t has ended. `latest` is the newest ticket still under way,
    // and `keys` counts the keys that have any open under way.
    OpensUnderWay opens;
    std::vector<std::string> ran;
    // Nothing of key A is under way, so the waiter runs at once, inside `after` itself.
    opens.after("A", 0, [&] { ran.push_back("nothing under way"); });
    EXPECT_THAT(ran, ElementsAre("nothing under way"));

    const auto first = opens.begin("A");
    const auto second = opens.begin("A");
    const auto other = opens.begin("B");
    ASSERT_EQ(opens.latest("A"), second);
    // This waiter covers `first` and `second` only.
    opens.after("A", *opens.latest("A"), [&] { ran.push_back("after both"); });
    const auto later = opens.begin("A");  // asked after the waiter: not waited for

    // Ending `second` before `first` does not release the waiter, because `first` is still under
    // way. The order of the ends does not matter, only that all covered tickets have ended.
    opens.end("A", second);
    opens.end("B", other);
    EXPECT_EQ(ran.size(), 1u);
    // B's only open has ended, so only A still counts.
    EXPECT_EQ(opens.keys(), 1u);  // B's open has answered: its key is forgotten
    opens.end("A", first);
    EXPECT_THAT(ran, ElementsAre("nothing under way", "after both"));
    // Ended tickets drop out, so the newest open still under way is `later`.
    EXPECT_EQ(opens.latest("A"), later);
    opens.end("A", later);
    EXPECT_EQ(opens.latest("A"), std::nullopt);
    EXPECT_EQ(opens.latest("B"), std::nullopt);
    EXPECT_EQ(opens.keys(), 0u);
}

// With A stalled and four calls waiting, a fifth Bounded call is refused and never run. An
// Unbounded call still gets past the limit, and another line is not affected by A being full.
TEST_F(DeviceLinesTest, AFullLineRefusesBoundedCallsAndKeepsThemUntouched) {
    Gate stalled;
    std::atomic<int> ran = 0;
    add("A", [&] { stalled.wait_open(); });
    stalled.wait_entered();
    for (int n = 0; n < 4; ++n) {
        ASSERT_EQ(add("A", [&] { ++ran; }), DeviceLines::Admission::Queued) << n;
    }
    bool refused_ran = false;
    // lines.add is called directly with an lvalue. The helper takes the call by value, so through
    // the helper the test could not see whether the refused call was left in the caller's hands.
    DeviceLines::Call refused = [&] { refused_ran = true; };
    EXPECT_EQ(lines.add("A", refused, DeviceLines::Bound::Bounded), DeviceLines::Admission::Full);
    ASSERT_TRUE(refused);  // the caller still holds it, to answer it
    EXPECT_EQ(add(
                  "A", [&] { ++ran; }, DeviceLines::Bound::Unbounded),
              DeviceLines::Admission::Queued);
    EXPECT_EQ(add("B", [] {}), DeviceLines::Admission::Queued);  // another line has room

    stalled.open();
    join_all();
    // The four queued calls plus the Unbounded one make 5. The refused call adds nothing.
    EXPECT_EQ(ran, 5);
    EXPECT_FALSE(refused_ran);
    // An emptied line is gone, and takes its full count with it.
    EXPECT_EQ(lines.busy_lines(), 0u);
    // Line A gets its full count of room again, since the emptied line was removed.
    EXPECT_EQ(add("A", [] {}), DeviceLines::Admission::Queued);
    join_all();
}

// ---- the HID commands on their lines --------------------------------------------

HidInterfaceEntry entry(std::string path, std::uint16_t product_id, std::string serial) {
    // 0xF799 is 63385, the vendor id that the scan answer in the hung-open test begins with.
    return {std::move(path), 0xF799, product_id, std::move(serial), "Tessivo", "test device"};
}

// Two devices: `slow`, whose calls the test holds at a gate, and `quick`.
class HidCommandLinesTest : public ::testing::Test {
  protected:
    // The slow device's writes wait at write_gate and record byte 1, the `n` that the write helper
    // sends. The quick device keeps the scripted library's default calls.
    HidCommandLinesTest() {
        library->listed = {entry("sim:slow", 1, "SLOW"), entry("sim:quick", 2, "QUICK")};
        library->calls_by_path["sim:slow"] = ScriptedDeviceCalls{
            .write = [this](std::span<const std::uint8_t> data) -> HidResult<std::size_t> {
                write_gate.wait_open();
                std::scoped_lock lock(mutex);
                // data[1] is the `n` of the report {1, n} that the write helper builds.
                slow_writes.push_back(data[1]);
                // Reporting the full size is why every accepted write answers "2".
                return data.size();
            }};
        register_hid_commands(dispatcher, slot, [this]() -> HidResult<std::shared_ptr<HidLibrary>> {
            return library;
        });
    }
    // Opening both gates in the destructor body, before any member (the runner among them) is
    // destroyed, lets a call still held at a gate finish after a failed assertion.
    ~HidCommandLinesTest() override {
        write_gate.open();
        open_gate.open();
    }

    PendingAnswer start(std::string name, json args) {
        return start_command(dispatcher, std::move(name), std::move(args));
    }
    std::string call(std::string name, json args) {
        // Blocks until the command is answered. Use start for a call that the test needs to keep
        // pending.
        return show(start(std::move(name), std::move(args)).get());
    }
    // Writes the two-byte report {1, n}. The slow device records n, so tests can check the order
    // and the count of what arrived.
    PendingAnswer write(const std::string& serial, std::uint8_t n) {
        return start("write_to_hid_device_by_serial", {{"serialNumber", serial}, {"data", {1, n}}});
    }
    std::vector<int> writes_seen() {
        std::scoped_lock lock(mutex);
        return slow_writes;
    }

    std::shared_ptr<ScriptedLibrary> library = std::make_shared<ScriptedLibrary>();
    Gate write_gate;
    Gate open_gate;
    std::mutex mutex;
    std::vector<int> slow_writes;
    HidManagerSlot slot;
    // Two threads that may wait: a hung device call may hold one, never both.
    commands::TaskRunner runner{2, 2};
    commands::CommandDispatcher dispatcher{runner};
};

// One write to SLOW is held at the gate. Forty writes and a read on QUICK must still be answered
// while it waits, and SLOW must not have received anything until the gate opens.
TEST_F(HidCommandLinesTest, AStalledDeviceHoldsUpNoOtherDevice) {
    ASSERT_EQ(call("connect_hid_device_by_serial", {{"serialNumber", "SLOW"}}), ok("\"SLOW\""));
    ASSERT_EQ(call("connect_hid_device_by_serial", {{"serialNumber", "QUICK"}}), ok("\"QUICK\""));
    auto stalled = write("SLOW", 0);
    write_gate.wait_entered();
    for (std::uint8_t n = 0; n < 40; ++n) {
        ASSERT_EQ(show(write("QUICK", n).get()), ok("2")) << int(n);
    }
    EXPECT_EQ(call("read_from_hid_device_by_serial",
                   {{"serialNumber", "QUICK"}, {"bufSize", 8}, {"timeoutMs", 0}}),
              ok("[]"));
    EXPECT_TRUE(writes_seen().empty());
    write_gate.open();
    EXPECT_EQ(show(stalled.get()), ok("2"));
}

// While SLOW's line holds one running call and four waiting ones, every further write, read,
// feature get and feature send is refused at once. Each refusal carries the text of its own
// operation. The five accepted writes then arrive as 0 to 4.
TEST_F(HidCommandLinesTest, AFullLineIsAnsweredAtOnceAndTheRestInOrder) {
    ASSERT_EQ(call("connect_hid_device_by_serial", {{"serialNumber", "SLOW"}}), ok("\"SLOW\""));
    std::vector<PendingAnswer> queued;
    queued.push_back(write("SLOW", 0));
    write_gate.wait_entered();
    for (std::uint8_t n = 1; n <= 4; ++n) {
        queued.push_back(write("SLOW", n));
    }
    // Five calls are in: one running, four waiting. Beyond them each call is
    // answered at once, with its own operation's text.
    EXPECT_EQ(show(write("SLOW", 5).get()),
              error("写入数据失败: Device busy: 4 calls already waiting"));
    EXPECT_EQ(
        call("read_from_hid_device", {{"deviceKey", "SLOW"}, {"bufSize", 8}, {"timeoutMs", 0}}),
        error("读取数据失败: Device busy: 4 calls already waiting"));
    EXPECT_EQ(call("get_hid_feature_report_by_serial",
                   {{"serialNumber", "SLOW"}, {"reportId", 1}, {"bufSize", 8}}),
              error("获取特性报告失败: Device busy: 4 calls already waiting"));
    EXPECT_EQ(call("send_hid_feature_report", {{"deviceKey", "SLOW"}, {"data", {1, 2}}}),
              error("发送特性报告失败: Device busy: 4 calls already waiting"));
    // A disconnect still takes its turn behind them.
    auto disconnect = start("disconnect_hid_device_by_serial", {{"serialNumber", "SLOW"}});

    write_gate.open();
    for (auto& answer : queued) {
        EXPECT_EQ(show(answer.get()), ok("2"));
    }
    EXPECT_EQ(show(disconnect.get()), ok("null"));
    EXPECT_THAT(writes_seen(), ElementsAre(0, 1, 2, 3, 4));
    // The disconnect that waited behind the writes closed SLOW's handle, so no device is left
    // open.
    EXPECT_EQ(*library->open_devices, 0);
}

// 250 writes are asked back to back, and some find the line full and are refused. The ones
// accepted must reach the device in the order they were asked, and the refused ones not at all.
TEST_F(HidCommandLinesTest, OneDevicesCallsKeepTheOrderTheyCameIn) {
    write_gate.open();
    ASSERT_EQ(call("connect_hid_device_by_serial", {{"serialNumber", "SLOW"}}), ok("\"SLOW\""));
    std::vector<PendingAnswer> answers;
    for (int n = 0; n < 250; ++n) {
        answers.push_back(write("SLOW", static_cast<std::uint8_t>(n)));
    }
    std::vector<int> accepted;
    for (int n = 0; n < 250; ++n) {
        const std::string answer = show(answers[static_cast<std::size_t>(n)].get());
        if (answer == ok("2")) {
            accepted.push_back(n);
        } else {
            EXPECT_EQ(answer, error("写入数据失败: Device busy: 4 calls already waiting"));
        }
    }
    EXPECT_EQ(writes_seen(), accepted);
}

// SLOW's reopen hangs before the library opens anything. A disconnect and a write for SLOW asked
// during it are answered only after it, while QUICK's disconnect is answered at once.
TEST_F(HidCommandLinesTest, ADisconnectAskedDuringAnOpenOfItsDeviceTakesEffectAfterIt) {
    write_gate.open();
    ASSERT_EQ(call("connect_hid_device_by_serial", {{"serialNumber", "SLOW"}}), ok("\"SLOW\""));
    ASSERT_EQ(call("connect_hid_device_by_serial", {{"serialNumber", "QUICK"}}), ok("\"QUICK\""));
    library->before_open = [this](const std::string& path) {
        if (path == "sim:slow") {
            open_gate.wait_open();
        }
    };
    auto reopen = start("connect_hid_device_by_serial", {{"serialNumber", "SLOW"}});
    open_gate.wait_entered();
    auto disconnect = start("disconnect_hid_device_by_serial", {{"serialNumber", "SLOW"}});
    auto write_after = write("SLOW", 9);
    // Another device is let go of at once.
    EXPECT_EQ(call("disconnect_hid_device_by_serial", {{"serialNumber", "QUICK"}}), ok("null"));
    // Only SLOW's first handle is still open: QUICK's disconnect did not wait behind SLOW's open.
    EXPECT_EQ(*library->open_devices, 1);

    open_gate.open();
    EXPECT_EQ(show(reopen.get()), ok("\"SLOW\""));
    EXPECT_EQ(show(disconnect.get()), ok("null"));
    // The caller's last word was the disconnect: the handle the open stored is closed too.
    EXPECT_EQ(show(write_after.get()), error("设备未连接: SLOW"));
    EXPECT_EQ(show(write("SLOW", 10).get()), error("设备未连接: SLOW"));
    // Both SLOW's first handle and the one the reopen stored are closed.
    EXPECT_EQ(*library->open_devices, 0);
    EXPECT_TRUE(writes_seen().empty());
}

// SLOW's open hangs while 29 more connects of SLOW and 5 scans arrive. The connects join the open
// already under way, the scans wait and share one enumeration, and writes to the connected QUICK
// go on throughout.
TEST_F(HidCommandLinesTest, AHungOpenIsAskedOnceAndHoldsUpNoOpenDevice) {
    ASSERT_EQ(call("connect_hid_device_by_serial", {{"serialNumber", "QUICK"}}), ok("\"QUICK\""));
    library->before_open = [this](const std::string& path) {
        if (path == "sim:slow") {
            open_gate.wait_open();
        }
    };
    // Read after QUICK's connect, so its enumeration is not counted against the scans.
    const int enumerations_before = library->enumerate_calls;
    std::vector<PendingAnswer> opens;
    std::vector<PendingAnswer> scans;
    opens.push_back(start("connect_hid_device_by_serial", {{"serialNumber", "SLOW"}}));
    open_gate.wait_entered();
    for (int n = 1; n < 30; ++n) {
        opens.push_back(start("connect_hid_device_by_serial", {{"serialNumber", "SLOW"}}));
    }
    for (int n = 0; n < 5; ++n) {
        scans.push_back(start("scan_hid_devices", json::object()));
    }
    for (std::uint8_t n = 0; n < 40; ++n) {
        ASSERT_EQ(show(write("QUICK", n).get()), ok("2")) << int(n);
    }
    EXPECT_EQ(library->open_calls, 2);  // QUICK's, and SLOW's one
    // No scan has enumerated while SLOW's open is under way.
    EXPECT_EQ(library->enumerate_calls, enumerations_before);

    open_gate.open();
    std::vector<std::string> answered;
    for (auto& answer : opens) {
        answered.push_back(show(answer.get()));
    }
    EXPECT_THAT(answered, Each(ok("\"SLOW\"")));
    for (auto& scan : scans) {
        EXPECT_THAT(show(scan.get()), ::testing::StartsWith("ok [{\"vendor_id\":63385"));
    }
    EXPECT_EQ(library->open_calls, 2);
    EXPECT_EQ(library->enumerate_calls, enumerations_before + 1);  // the scans shared one
    // SLOW's scripted writes wait at write_gate, so it must be open for this write to answer.
    write_gate.open();
    EXPECT_EQ(show(write("SLOW", 7).get()), ok("2"));
    EXPECT_EQ(*library->open_devices, 2);
}

}  // namespace
}  // namespace veltra::hid
