/*
 * Checks the HID commands through the dispatcher alone, comparing each answer's shown text with
 * "ok …" or "error …". The fixture feeds a SimulatedHidLibrary from description files that a test
 * can rewrite. The creation tests swap in a ScriptedLibrary that waits at a gate or faults on its
 * first start, and a ThrowingLibrary reaches each body's job-failure answer. The manager is
 * created by the scan and connect commands through the factory given to register_hid_commands.
 * Every other call finds it present or answers "not initialized".
 */
#include "hid/hid_commands.hpp"

#include <chrono>
#include <future>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/task_runner.hpp"
#include "hid/simulated_library.hpp"
#include "hid/tests/scripted_library.hpp"
#include "hid/tests/simulator_files.hpp"
#include "testing/call_command.hpp"

namespace veltra::hid {
namespace {

using commands::testing::call_command;
using commands::testing::PendingAnswer;
using commands::testing::show;
using commands::testing::start_command;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using veltra::hid::test_support::ScriptedLibrary;
using veltra::hid::test_support::sim_description;
using veltra::hid::test_support::sim_interface;
using veltra::hid::test_support::SimulatorFiles;
using Clock = std::chrono::steady_clock;

// Answers as readable texts, so that a failing comparison shows them.
std::string ok(const std::string& text) {
    return "ok " + text;
}
std::string error(const std::string& text) {
    return "error " + text;
}

class HidCommandsTest : public ::testing::Test {
  protected:
    HidCommandsTest() {
        // The description is written before any command runs. The library reads it again when it
        // changes, so a test can rewrite it later, as the scan test does.
        files.write(sim_description({sim_interface(63385, 18186, "FC1", "sim:fan"),
                                     sim_interface(63385, 18179, "ND1", "sim:nixie")}));
        // The factory runs only when a creating command asks for the manager. It reads
        // library_fails each time, so a test can make one creation fail and the next succeed.
        register_hid_commands(dispatcher, slot, [this]() -> HidResult<std::shared_ptr<HidLibrary>> {
            if (library_fails) {
                return std::unexpected(HidLibraryError::init_failed());
            }
            return library;
        });
    }

    PendingAnswer start(std::string name, json args = json::object()) {
        return start_command(dispatcher, std::move(name), std::move(args));
    }

    std::string call(std::string name, json args = json::object()) {
        return show(start(std::move(name), std::move(args)).get());
    }

    SimulatorFiles files;
    // files is declared above library, so its paths exist by the time the library is built from
    // them.
    std::shared_ptr<SimulatedHidLibrary> library =
        std::make_shared<SimulatedHidLibrary>(files.description(), files.log());
    bool library_fails = false;
    HidManagerSlot slot;
    commands::TaskRunner runner;
    commands::CommandDispatcher dispatcher{runner};
};

// While the factory fails, device calls never try to create the manager and answer "not
// initialized". The scan does try, and passes on the factory's error, and the failed try leaves no
// manager behind. Once the factory works, a scan creates the manager.
TEST_F(HidCommandsTest, WithoutAManagerOnlyTheInitCommandsCreateIt) {
    const std::vector<std::pair<std::string, json>> device_calls = {
        {"disconnect_hid_device", {{"deviceKey", "FC1"}}},
        {"disconnect_hid_device_by_serial", {{"serialNumber", "FC1"}}},
        {"write_to_hid_device", {{"deviceKey", "FC1"}, {"data", {1}}}},
        {"write_to_hid_device_by_serial", {{"serialNumber", "FC1"}, {"data", {1}}}},
        {"read_from_hid_device", {{"deviceKey", "FC1"}, {"bufSize", 64}, {"timeoutMs", 0}}},
        {"read_from_hid_device_by_serial",
         {{"serialNumber", "FC1"}, {"bufSize", 64}, {"timeoutMs", 0}}},
        {"get_hid_feature_report", {{"deviceKey", "FC1"}, {"reportId", 1}, {"bufSize", 8}}},
        {"get_hid_feature_report_by_serial",
         {{"serialNumber", "FC1"}, {"reportId", 1}, {"bufSize", 8}}},
        {"send_hid_feature_report", {{"deviceKey", "FC1"}, {"data", {1}}}},
        {"send_hid_feature_report_by_serial", {{"serialNumber", "FC1"}, {"data", {1}}}},
    };
    library_fails = true;
    for (const auto& [name, args] : device_calls) {
        EXPECT_EQ(call(name, args), error("HID管理器未初始化")) << name;
    }
    EXPECT_EQ(call("scan_hid_devices"), error("初始化HID管理器失败: Failed to initialize hidapi"));
    EXPECT_EQ(call("write_to_hid_device_by_serial", {{"serialNumber", "FC1"}, {"data", {1}}}),
              error("HID管理器未初始化"));

    library_fails = false;
    ASSERT_THAT(call("scan_hid_devices"), StartsWith("ok "));
    // The manager now exists but FC1 was never connected, so the answer changes from "not
    // initialized" to "not connected".
    EXPECT_EQ(call("write_to_hid_device_by_serial", {{"serialNumber", "FC1"}, {"data", {1}}}),
              error("设备未连接: FC1"));
    EXPECT_EQ(call("connect_hid_device_by_serial", {{"serialNumber", "FC1"}}), ok("\"FC1\""));
    // The answer counts the bytes sent after padding to the output report length, 65, not the 2
    // bytes given.
    EXPECT_EQ(call("write_to_hid_device_by_serial", {{"serialNumber", "FC1"}, {"data", {1, 2}}}),
              ok("65"));
}

// Opens the gate as the test ends, so that a failed check leaves no call waiting at it.
struct OpenAtTheEnd {
    test_support::Gate& gate;
    // Runs even when an ASSERT returns early, so the factory blocked at the gate is released
    // before the runner is destroyed.
    ~OpenAtTheEnd() { gate.open(); }
};

// The library may take its time to start (a slow enumeration): the creation
// waits on the blocking pool, never on the thread that dispatches nor on a
// task worker.
TEST(HidCommandsCreationTest, ACreationThatWaitsOnTheLibraryHoldsUpNoOtherThread) {
    // The factory blocks at the gate. The dispatch of the scan must still return, and a task
    // spawned on the runner must still run, before the gate opens.
    test_support::Gate starting;
    auto library = std::make_shared<ScriptedLibrary>();
    HidManagerSlot slot;
    commands::TaskRunner runner{1, 2};
    commands::CommandDispatcher dispatcher{runner};
    OpenAtTheEnd open_at_the_end{starting};
    register_hid_commands(dispatcher, slot, [&]() -> HidResult<std::shared_ptr<HidLibrary>> {
        starting.wait_open();
        return library;
    });

    // Dispatching runs on its own thread, so a dispatch that blocked would show as a timed-out
    // wait instead of hanging the test.
    auto dispatched = std::async(std::launch::async,
                                 [&] { return start_command(dispatcher, "scan_hid_devices"); });
    starting.wait_entered();
    EXPECT_EQ(dispatched.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    std::promise<void> task_ran;
    runner.spawn([&] { task_ran.set_value(); });
    EXPECT_EQ(task_ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

    starting.open();
    // The scripted library lists no interfaces, so the scan answers an empty list.
    EXPECT_EQ(show(dispatched.get().get()), ok("[]"));
}

// Picks the disconnect form that matches the key the args carry.
std::string disconnect_name(const json& args) {
    return args.contains("deviceKey") ? "disconnect_hid_device" : "disconnect_hid_device_by_serial";
}

// What creates the manager may throw: the library's start, its first
// enumeration, memory. The call that created it is answered with the failure,
// as a body that throws is, a disconnect of its key asked meanwhile is
// answered after it, and the next call of the same kind creates the manager.
// A creation that succeeds under a disconnect stores its handle, which the
// disconnect then closes.
TEST(HidCommandsCreationTest, ACallCreatingTheManagerIsAnsweredHoweverTheCreationEnds) {
    enum class Fault { None, LibraryStart, Memory, FirstEnumeration };
    struct Case {
        std::string name;
        json args;
        json disconnect;  // the disconnect asked while the creation waits
        Fault fault;
        std::string answer;
        std::string disconnect_answer;
        std::string answer_again;
    };
    const json serial_s = {{"serialNumber", "S"}};
    const json ids = {{"vendorId", 1}, {"productId", 2}};
    // Each fault case answers the creating call with the thrown text and the disconnect with "not
    // initialized". The retry then succeeds. The last case shows a creation without a fault, where
    // the disconnect closes what the connect stored.
    const std::vector<Case> cases = {
        {"scan_hid_devices", json::object(), serial_s, Fault::LibraryStart,
         error("command scan_hid_devices failed: library start failed"), error("HID管理器未初始化"),
         ok(R"([{"vendor_id":1,"product_id":2,"serial_number":"S",)"
            R"("manufacturer_string":null,"product_string":null,)"
            R"("device_path":"sim:s"}])")},
        {"connect_hid_device_by_serial", serial_s, serial_s, Fault::Memory,
         error("command connect_hid_device_by_serial failed: std::bad_alloc"),
         error("HID管理器未初始化"), ok("\"S\"")},
        {"connect_hid_device",
         ids,
         {{"deviceKey", "0001:0002"}},
         Fault::FirstEnumeration,
         error("command connect_hid_device failed: enumeration failed"),
         error("HID管理器未初始化"),
         ok("\"0001:0002\"")},
        {"connect_hid_device_by_serial", serial_s, serial_s, Fault::None, ok("\"S\""), ok("null"),
         ok("\"S\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own library, slot and runner, so no manager or handle carries over
        // from the previous case.
        auto library = std::make_shared<ScriptedLibrary>();
        // A single interface with vendor 1, product 2 and serial S. Connecting by ids gives the
        // key "0001:0002": each id written as four hex digits.
        library->listed = {{"sim:s", 1, 2, "S", std::nullopt, std::nullopt}};
        test_support::Gate starting;
        bool first_start = true;
        HidManagerSlot slot;
        commands::TaskRunner runner{2, 4};
        commands::CommandDispatcher dispatcher{runner};
        OpenAtTheEnd open_at_the_end{starting};
        register_hid_commands(dispatcher, slot, [&]() -> HidResult<std::shared_ptr<HidLibrary>> {
            starting.wait_open();
            // Only the first creation can fault, so the retry that `answer_again` expects reaches
            // a working library.
            if (std::exchange(first_start, false)) {
                switch (c.fault) {
                    case Fault::LibraryStart:
                        throw std::runtime_error("library start failed");
                    case Fault::Memory:
                        throw std::bad_alloc();
                    case Fault::FirstEnumeration:
                        // The factory itself succeeds here; the fault comes from the manager's
                        // first enumeration instead.
                        library->enumerations_that_throw = 1;
                        break;
                    case Fault::None:
                        break;
                }
            }
            return library;
        });

        auto creating = start_command(dispatcher, c.name, c.args);
        starting.wait_entered();
        // Asked while the creation waits, this call shares that creation's outcome. It gets the
        // same failure even though a new creation would now succeed.
        auto joining = start_command(dispatcher, c.name, c.args);
        auto disconnect =
            start_command(dispatcher,
                          c.disconnect.contains("deviceKey") ? "disconnect_hid_device"
                                                             : "disconnect_hid_device_by_serial",
                          c.disconnect);
        starting.open();
        EXPECT_EQ(show(creating.get()), c.answer);
        EXPECT_EQ(show(joining.get()), c.answer);
        EXPECT_EQ(show(disconnect.get()), c.disconnect_answer);

        EXPECT_EQ(show(call_command(dispatcher, c.name, c.args)), c.answer_again);
        // A scan opens nothing, so afterwards S is not connected. The connects left S open, and
        // this disconnect closes it.
        const bool opened = c.name != "scan_hid_devices";
        EXPECT_EQ(show(call_command(dispatcher, disconnect_name(c.disconnect), c.disconnect)),
                  opened ? ok("null") : error("设备未连接: S"));
        EXPECT_EQ(*library->open_devices, 0);
    }
}

// The scan and the connects start in place, as the device calls do: a
// disconnect asked right after its connect, before the open has reached the
// library, still finds the open under way and closes what it stores, even while
// every task worker is busy.
TEST(HidCommandsOrderTest, ADisconnectAskedRightAfterItsConnectClosesWhatItOpened) {
    // Eight threads each ask a connect and then at once a disconnect for 20 keys, while both task
    // workers are held busy. Every connect must succeed and every disconnect must close what its
    // connect opened.
    constexpr int kThreads = 8;
    constexpr int kKeysPerThread = 20;
    auto library = std::make_shared<ScriptedLibrary>();
    for (int n = 0; n < kThreads * kKeysPerThread; ++n) {
        library->listed.push_back(
            {fmt::format("sim:{}", n), 1, 2, fmt::format("K{}", n), std::nullopt, std::nullopt});
    }
    HidManagerSlot slot;
    constexpr std::size_t kWorkers = 2;
    commands::TaskRunner runner{kWorkers, 16};
    commands::CommandDispatcher dispatcher{runner};
    register_hid_commands(dispatcher, slot,
                          [&]() -> HidResult<std::shared_ptr<HidLibrary>> { return library; });
    // The scan creates the manager and lists all 160 serials. A connect by serial only finds
    // interfaces from the last scan.
    ASSERT_THAT(show(call_command(dispatcher, "scan_hid_devices")), StartsWith("ok [{"));

    // Every worker busy until the calls are all asked.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<std::size_t> busy_workers = 0;
    for (std::size_t n = 0; n < kWorkers; ++n) {
        // Holds a worker until every call has been asked. A connect or disconnect that needed a
        // worker could then only start after the release.
        runner.spawn([&, released] {
            ++busy_workers;
            released.wait();
        });
    }
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // Waits, up to five seconds, until both workers are really held before any call is asked.
    while (busy_workers < kWorkers && Clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(busy_workers, kWorkers);

    // One vector per thread, so the callers fill them without a lock. The jthreads are joined when
    // the block ends, before the release.
    std::vector<std::vector<std::pair<PendingAnswer, PendingAnswer>>> asked(kThreads);
    {
        std::vector<std::jthread> callers;
        for (int t = 0; t < kThreads; ++t) {
            callers.emplace_back([&, t] {
                for (int k = 0; k < kKeysPerThread; ++k) {
                    const json serial = {
                        {"serialNumber", fmt::format("K{}", t * kKeysPerThread + k)}};
                    auto connect =
                        start_command(dispatcher, "connect_hid_device_by_serial", serial);
                    auto disconnect =
                        start_command(dispatcher, "disconnect_hid_device_by_serial", serial);
                    asked[t].emplace_back(std::move(connect), std::move(disconnect));
                }
            });
        }
    }
    // Every connect and disconnect has been asked before a worker is free again.
    release.set_value();
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeysPerThread; ++k) {
            const auto& [connect, disconnect] = asked[t][k];
            EXPECT_EQ(show(connect.get()), ok(fmt::format("\"K{}\"", t * kKeysPerThread + k)));
            EXPECT_EQ(show(disconnect.get()), ok("null"));
        }
    }
    EXPECT_EQ(*library->open_devices, 0);
}

TEST_F(HidCommandsTest, ConnectByIdsAlsoCreatesTheManager) {
    // 63385 is 0xF799 and 18186 is 0x470A, which gives the key "F799:470A".
    EXPECT_EQ(call("connect_hid_device", {{"vendorId", 63385}, {"productId", 18186}}),
              ok("\"F799:470A\""));
}

// An interface without a serial is listed with a null serial_number. A product string with
// non-ASCII text and quotes comes back escaped as JSON. The other fields come from sim_interface's
// defaults.
TEST_F(HidCommandsTest, ScanAnswersEveryInterfaceAsRecords) {
    files.write(sim_description(
        {sim_interface(63385, 18186, "FC1", "sim:fan"),
         sim_interface(1, 2, std::nullopt, "sim:x", {{"product_string", "设备 \"A\""}})}));
    EXPECT_EQ(call("scan_hid_devices"),
              ok(R"([{"vendor_id":63385,"product_id":18186,"serial_number":"FC1",)"
                 R"("manufacturer_string":"Tessivo","product_string":"test device",)"
                 R"("device_path":"sim:fan"},)"
                 R"({"vendor_id":1,"product_id":2,"serial_number":null,)"
                 R"("manufacturer_string":"Tessivo","product_string":"设备 \"A\"",)"
                 R"("device_path":"sim:x"}])"));
}

// Keys made by connecting with ids and with a serial share one map. Either form of a command finds
// either key, and a disconnect through one form leaves nothing for the other.
TEST_F(HidCommandsTest, BothFormsOfEachPairReachTheSameMap) {
    ASSERT_EQ(call("connect_hid_device", {{"vendorId", 63385}, {"productId", 18186}}),
              ok("\"F799:470A\""));
    ASSERT_EQ(call("connect_hid_device_by_serial", {{"serialNumber", "ND1"}}), ok("\"ND1\""));
    EXPECT_EQ(call("write_to_hid_device", {{"deviceKey", "ND1"}, {"data", {1, 19, 255, 0, 0}}}),
              ok("65"));
    EXPECT_EQ(library->received_reports().back().path, "sim:nixie");
    EXPECT_EQ(call("disconnect_hid_device_by_serial", {{"serialNumber", "F799:470A"}}), ok("null"));
    EXPECT_EQ(call("disconnect_hid_device", {{"deviceKey", "F799:470A"}}),
              error("设备未连接: F799:470A"));
    // Only ND1's handle is left open.
    EXPECT_EQ(library->open_handle_count(), 1u);
}

// A get asks for the stored report 7 with room for 4 bytes and gets its 3 bytes. A buffer size of
// 0 and empty data are refused. The log shows the sent report exactly as given.
TEST_F(HidCommandsTest, FeatureReportsTravelBothWays) {
    files.write(sim_description(
        {sim_interface(63385, 18186, "FC1", "sim:fan", {{"feature_reports", {{7, 10, 20}}}})}));
    ASSERT_EQ(call("connect_hid_device_by_serial", {{"serialNumber", "FC1"}}), ok("\"FC1\""));
    EXPECT_EQ(call("get_hid_feature_report_by_serial",
                   {{"serialNumber", "FC1"}, {"reportId", 7}, {"bufSize", 4}}),
              ok("[7,10,20]"));
    EXPECT_EQ(
        call("get_hid_feature_report", {{"deviceKey", "FC1"}, {"reportId", 7}, {"bufSize", 0}}),
        error("获取特性报告失败: Invalid buffer size: size can not be 0"));
    EXPECT_EQ(
        call("send_hid_feature_report_by_serial", {{"serialNumber", "FC1"}, {"data", {7, 1}}}),
        ok("null"));
    EXPECT_EQ(call("send_hid_feature_report", {{"deviceKey", "FC1"}, {"data", json::array()}}),
              error("发送特性报告失败: Invalid data: size can not be 0"));
    EXPECT_EQ(files.log_lines().back()["data"], json({7, 1}));
}

// Each call fails its argument check before reaching the device: data missing, a byte of 256, a
// misnamed key, data as a string, a negative buffer size, a vendor id above 16 bits.
TEST_F(HidCommandsTest, ArgumentErrorsNeverReachADevice) {
    ASSERT_EQ(call("connect_hid_device_by_serial", {{"serialNumber", "FC1"}}), ok("\"FC1\""));
    const std::vector<std::pair<std::string, json>> bad_calls = {
        {"write_to_hid_device_by_serial", {{"serialNumber", "FC1"}}},
        {"write_to_hid_device_by_serial", {{"serialNumber", "FC1"}, {"data", {1, 256}}}},
        {"write_to_hid_device_by_serial", {{"serial_number", "FC1"}, {"data", {1}}}},
        {"send_hid_feature_report", {{"deviceKey", "FC1"}, {"data", "1"}}},
        {"read_from_hid_device_by_serial",
         {{"serialNumber", "FC1"}, {"bufSize", -1}, {"timeoutMs", 1000}}},
        {"connect_hid_device", {{"vendorId", 70000}, {"productId", 1}}},
    };
    for (const auto& [name, args] : bad_calls) {
        EXPECT_THAT(call(name, args), StartsWith("error invalid args `")) << name;
    }
    // No report was received and the one connected handle is untouched, so none of the bad calls
    // reached the device.
    EXPECT_TRUE(library->received_reports().empty());
    EXPECT_EQ(library->open_handle_count(), 1u);
}

// A read with nothing to answer waits out its whole timeout and then answers an empty list. A
// negative timeout, or a buffer above 65536 bytes, is refused with its value in the text.
TEST_F(HidCommandsTest, ReadsAnswerNothingAfterTheirTimeOut) {
    ASSERT_EQ(call("connect_hid_device_by_serial", {{"serialNumber", "FC1"}}), ok("\"FC1\""));
    const auto started = Clock::now();
    EXPECT_EQ(call("read_from_hid_device_by_serial",
                   {{"serialNumber", "FC1"}, {"bufSize", 64}, {"timeoutMs", 1000}}),
              ok("[]"));
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(1000));
    EXPECT_EQ(
        call("read_from_hid_device", {{"deviceKey", "FC1"}, {"bufSize", 64}, {"timeoutMs", -5}}),
        error("读取数据失败: Invalid timeout: -5 ms can not be negative"));
    EXPECT_EQ(call("read_from_hid_device",
                   {{"deviceKey", "FC1"}, {"bufSize", UINT64_MAX}, {"timeoutMs", 1000}}),
              error("读取数据失败: Invalid buffer size: 18446744073709551615 bytes is above the "
                    "limit of 65536 bytes"));
}

// Both reads wait their full 1000 ms. Taking at least 2000 ms in all shows the second read only
// started after the first had ended.
TEST_F(HidCommandsTest, ReadsOfOneDeviceRunOneAfterTheOther) {
    ASSERT_EQ(call("connect_hid_device_by_serial", {{"serialNumber", "FC1"}}), ok("\"FC1\""));
    const auto started = Clock::now();
    auto first = start("read_from_hid_device_by_serial",
                       {{"serialNumber", "FC1"}, {"bufSize", 64}, {"timeoutMs", 1000}});
    auto second =
        start("read_from_hid_device", {{"deviceKey", "FC1"}, {"bufSize", 64}, {"timeoutMs", 1000}});
    EXPECT_EQ(show(first.get()), ok("[]"));
    EXPECT_EQ(show(second.get()), ok("[]"));
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(2000));
}

// A connect by serial looks only in the last scan's list. FD1, written into the file afterwards,
// is not found until the next scan.
TEST_F(HidCommandsTest, ADevicePluggedInAfterTheLastScanConnectsAfterTheNextScan) {
    ASSERT_THAT(call("scan_hid_devices"), StartsWith("ok "));
    files.write(sim_description({sim_interface(63385, 18186, "FC1", "sim:fan"),
                                 sim_interface(63385, 18188, "FD1", "sim:four")}));
    EXPECT_EQ(call("connect_hid_device_by_serial", {{"serialNumber", "FD1"}}),
              error("未找到序列号为 FD1 的设备"));
    ASSERT_THAT(call("scan_hid_devices"), StartsWith("ok "));
    EXPECT_EQ(call("connect_hid_device_by_serial", {{"serialNumber", "FD1"}}), ok("\"FD1\""));
}

// A library whose every call fails by throwing, to reach each body's job-failure answer.
class ThrowingDevice final : public HidDevice {
  public:
    // Every device call throws instead of returning an error, so each body's job-failure answer is
    // reached.
    HidResult<std::size_t> read(std::span<std::uint8_t>, int) override { throw fault(); }
    HidResult<std::size_t> get_feature_report(std::span<std::uint8_t>) override { throw fault(); }
    HidResult<std::size_t> send_feature_report(std::span<const std::uint8_t>) override {
        throw fault();
    }
    static std::runtime_error fault() { return std::runtime_error("boom"); }

  protected:
    // Reports 0 because no write is ever expected to succeed on this device.
    std::size_t output_report_length() const override { return 0; }
    HidResult<std::size_t> write_report(std::span<const std::uint8_t>,
                                        std::chrono::milliseconds) override {
        throw fault();
    }
};

class ThrowingLibrary final : public HidLibrary {
  public:
    // Stays false while the test connects, so enumeration and open succeed once. After it is set,
    // both throw.
    bool throwing = false;
    HidResult<std::vector<HidInterfaceEntry>> enumerate() override {
        if (throwing) {
            throw ThrowingDevice::fault();
        }
        return std::vector<HidInterfaceEntry>{{"p", 1, 2, "S", std::nullopt, std::nullopt}};
    }
    HidResult<std::unique_ptr<HidDevice>> open(std::uint16_t, std::uint16_t,
                                               const std::optional<std::string>&) override {
        if (throwing) {
            throw ThrowingDevice::fault();
        }
        return std::make_unique<ThrowingDevice>();
    }
    HidResult<std::unique_ptr<HidDevice>> open_path(const std::string& path) override {
        // Goes through open with the path as the serial, so a path open throws in the same way.
        return open(0, 0, path);
    }
};

TEST(HidCommandsJobFailureTest, EachBodyNamesItsJob) {
    auto library = std::make_shared<ThrowingLibrary>();
    HidManagerSlot slot;
    commands::TaskRunner runner;
    commands::CommandDispatcher dispatcher{runner};
    register_hid_commands(dispatcher, slot,
                          [&]() -> HidResult<std::shared_ptr<HidLibrary>> { return library; });
    const auto run = [&](std::string name, json args) {
        return show(call_command(dispatcher, std::move(name), std::move(args)));
    };
    // Connected before throwing is set, so the device calls below find a handle and reach the
    // throwing device.
    ASSERT_EQ(run("connect_hid_device_by_serial", {{"serialNumber", "S"}}), ok("\"S\""));
    library->throwing = true;

    const json key = "S";
    struct Case {
        std::string name;
        json args;
        std::string job_name;
    };
    const std::vector<Case> cases = {
        {"connect_hid_device", {{"vendorId", 1}, {"productId", 2}}, "连接"},
        {"connect_hid_device_by_serial", {{"serialNumber", "S"}}, "序列号连接"},
        {"write_to_hid_device", {{"deviceKey", key}, {"data", {1}}}, "写入"},
        {"write_to_hid_device_by_serial", {{"serialNumber", key}, {"data", {1}}}, "序列号写入"},
        {"read_from_hid_device", {{"deviceKey", key}, {"bufSize", 8}, {"timeoutMs", 0}}, "读取"},
        {"read_from_hid_device_by_serial",
         {{"serialNumber", key}, {"bufSize", 8}, {"timeoutMs", 0}},
         "序列号读取"},
        {"get_hid_feature_report",
         {{"deviceKey", key}, {"reportId", 1}, {"bufSize", 8}},
         "获取特性报告"},
        {"get_hid_feature_report_by_serial",
         {{"serialNumber", key}, {"reportId", 1}, {"bufSize", 8}},
         "序列号特性报告"},
        {"send_hid_feature_report", {{"deviceKey", key}, {"data", {1}}}, "发送特性报告"},
        {"send_hid_feature_report_by_serial",
         {{"serialNumber", key}, {"data", {1}}},
         "序列号发送特性报告"},
        {"scan_hid_devices", json::object(), "扫描"},  // last: it empties the cached list
    };
    for (const Case& c : cases) {
        // Each answer is the command's own job name followed by the thrown text "boom".
        EXPECT_EQ(run(c.name, c.args), error(c.job_name + "任务失败: boom")) << c.name;
    }
    // Closing calls no library function; both disconnects are still wired.
    EXPECT_EQ(run("disconnect_hid_device_by_serial", {{"serialNumber", "S"}}), ok("null"));
    // The serial form above already removed S, so the deviceKey form, which reads the same map,
    // finds it not connected.
    EXPECT_EQ(run("disconnect_hid_device", {{"deviceKey", "S"}}), error("设备未连接: S"));
}

}  // namespace
}  // namespace veltra::hid
