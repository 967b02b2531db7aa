/*
 * Tests for the HID manager layer: id-key formatting, conversion of library entries into device
 * info, and the manager's open, close, read, write and feature-report paths. Most tests run over a
 * simulator that reads a JSON description from files. Rewriting those files mid-test changes what
 * later enumerations and device calls see. A scripted library supplies failures and blocking calls
 * the simulator cannot produce, so the tests can check that calls to one device are serialised.
 * The last test covers the slot, which keeps a manager only after an init succeeds.
 */
#include "hid/hid_manager.hpp"
#include <algorithm>

#include <chrono>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hid/simulated_library.hpp"
#include "hid/tests/scripted_library.hpp"
#include "hid/tests/simulator_files.hpp"

namespace veltra::hid {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using veltra::hid::test_support::Gate;
using veltra::hid::test_support::ScriptedLibrary;
using veltra::hid::test_support::sim_description;
using veltra::hid::test_support::sim_interface;
using veltra::hid::test_support::SimulatorFiles;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// A manager over the simulator, with the description written before it is created.
class SimulatedManagerTest : public ::testing::Test {
  protected:
    // Call once at the top of each test, before using manager. The description is written first
    // because the library reads it from files.description(). The ASSERT returns only from this
    // helper, so on failure manager stays empty.
    void start(const nlohmann::json& description) {
        files.write(description);
        library = std::make_shared<SimulatedHidLibrary>(files.description(), files.log());
        auto created = HidManager::create(library);
        ASSERT_TRUE(created.has_value()) << created.error().text();
        manager.emplace(std::move(*created));
    }

    // Gives one entry per report the simulator received, in the library's order, keeping only the
    // serial it recorded for each.
    std::vector<std::optional<std::string>> serials_received() const {
        std::vector<std::optional<std::string>> serials;
        for (const auto& report : library->received_reports()) {
            serials.push_back(report.serial);
        }
        return serials;
    }

    // Rewriting these files after start changes what the running simulator reports, which is how
    // tests unplug devices or inject errors.
    SimulatorFiles files;
    // Kept as the concrete simulator type so tests can inspect received reports and the open
    // handle count.
    std::shared_ptr<SimulatedHidLibrary> library;
    // Optional because the manager can only be built once start has a library.
    std::optional<HidManager> manager;
};

// Worked example: 63385 is 0xF799 and 18186 is 0x470A, giving "F799:470A". Small ids are
// zero-padded to four digits, and hex letters come out upper case.
TEST(DeviceKeyTest, IdsAreFourUpperCaseHexDigitsEach) {
    struct Case {
        std::uint16_t vendor_id, product_id;
        const char* key;
    };
    for (const Case& c : {Case{63385, 18186, "F799:470A"}, Case{1, 2, "0001:0002"},
                          Case{0xABCD, 0x00EF, "ABCD:00EF"}, Case{0xFFFF, 0, "FFFF:0000"}}) {
        EXPECT_EQ(device_key(c.vendor_id, c.product_id), c.key);
    }
}

TEST(DeviceInfoTest, KeepsEmptyTextsAndReplacesInvalidBytes) {
    // The path holds a stray 0xFF byte, and the manufacturer text ends in a lone 0xC3 lead byte,
    // so neither is valid UTF-8.
    const HidInterfaceEntry entry{.path = std::string("/dev/hid\xFF"
                                                      "raw0"),
                                  .vendor_id = 1,
                                  .product_id = 2,
                                  .serial_number = "",
                                  .manufacturer_string = std::string("bad\xC3"),
                                  .product_string = std::nullopt};
    const HidDeviceInfo info = make_device_info(entry);
    // An empty serial stays present as an empty string rather than collapsing to nullopt.
    EXPECT_EQ(info.serial_number, std::optional<std::string>(""));
    // An invalid optional text becomes nullopt, while the path keeps its bytes and gets a
    // replacement character instead.
    EXPECT_EQ(info.manufacturer_string, std::nullopt);
    EXPECT_EQ(info.product_string, std::nullopt);
    // The 0xFF byte turns into EF BF BD, the UTF-8 replacement character, and the bytes around it
    // are kept.
    EXPECT_EQ(info.device_path, "/dev/hid\xEF\xBF\xBDraw0");
}

TEST(DeviceInfoTest, VisitsFieldsInRecordOrder) {
    std::vector<std::string> keys;
    // The visitor takes a generic lambda because the fields have different types; only the keys
    // are collected here.
    HidDeviceInfo{}.visit_fields([&](const char* key, const auto&) { keys.emplace_back(key); });
    EXPECT_THAT(keys, ElementsAre("vendor_id", "product_id", "serial_number", "manufacturer_string",
                                  "product_string", "device_path"));
}

TEST_F(SimulatedManagerTest, ListsEveryInterfaceInLibraryOrder) {
    start(sim_description({sim_interface(0x046D, 0xC077, std::nullopt, "sim:mouse"),
                           sim_interface(63385, 18186, "FC1", "sim:fan/0"),
                           sim_interface(63385, 18186, "FC1", "sim:fan/1")}));
    // The list follows description order and keeps two interfaces with equal ids and serial as
    // separate entries.
    const auto infos = manager->list_hid_devices();
    ASSERT_EQ(infos.size(), 3u);
    // The simulator fills in the manufacturer and product texts itself, and a missing serial stays
    // nullopt in the info.
    EXPECT_EQ(infos[0],
              (HidDeviceInfo{0x046D, 0xC077, std::nullopt, "Tessivo", "test device", "sim:mouse"}));
    EXPECT_EQ(infos[1].device_path, "sim:fan/0");
    EXPECT_EQ(infos[2].serial_number, std::optional<std::string>("FC1"));
}

TEST_F(SimulatedManagerTest, OpeningTheSameIdsTwiceKeepsOneHandle) {
    start(sim_description({sim_interface(63385, 18186, "FC1", "sim:fan")}));
    // Opening by ids answers with the device_key, and the second open reuses the stored entry
    // instead of taking a new handle.
    EXPECT_EQ(manager->open_hid_device(63385, 18186), "F799:470A");
    EXPECT_EQ(manager->open_hid_device(63385, 18186), "F799:470A");
    EXPECT_EQ(library->open_handle_count(), 1u);
    EXPECT_TRUE(manager->close_hid_device("F799:470A").has_value());
    EXPECT_EQ(library->open_handle_count(), 0u);
}

TEST_F(SimulatedManagerTest, BothKindsOfKeyLiveInOneMap) {
    start(sim_description({sim_interface(63385, 18186, "FC1", "sim:fan")}));
    ASSERT_TRUE(manager->open_hid_device(63385, 18186).has_value());
    ASSERT_EQ(manager->open_hid_device_by_serial("FC1"), "FC1");
    // The ids key and the serial key are separate entries with their own handles, even though both
    // point at one interface.
    EXPECT_EQ(library->open_handle_count(), 2u);
    // A copy shares the handle map, so keys opened on the original work through the copy.
    const HidManager copy = *manager;  // copies share the map
    // 65 is the simulator's padded output report length, not the two bytes passed in.
    EXPECT_EQ(copy.write_hid_device("FC1", Bytes{1, 2}), 65u);
    EXPECT_EQ(copy.write_hid_device("F799:470A", Bytes{1, 2}), 65u);
}

TEST_F(SimulatedManagerTest, OpeningByIdsWithoutSuchDeviceFails) {
    start(sim_description({}));
    const auto key = manager->open_hid_device(63385, 18186);
    ASSERT_FALSE(key.has_value());
    // Only the prefix is checked, because the library's own error text after it is not fixed here.
    EXPECT_THAT(key.error(), StartsWith("连接设备失败: hidapi error: "));
}

TEST_F(SimulatedManagerTest, FailedOpenLeavesTheOlderHandleInPlace) {
    start(sim_description({sim_interface(63385, 18186, "FC1", "sim:fan")}));
    ASSERT_TRUE(manager->open_hid_device(63385, 18186).has_value());
    // The new description makes every later open of this interface fail with "busy".
    files.write(sim_description(
        {sim_interface(63385, 18186, "FC1", "sim:fan", {{"errors", {{"open", "busy"}}}})}));
    EXPECT_EQ(manager->open_hid_device(63385, 18186),
              std::unexpected<std::string>("连接设备失败: hidapi error: busy"));
    // The failed reopen did not replace or drop the handle already stored under "F799:470A".
    EXPECT_EQ(manager->write_hid_device("F799:470A", Bytes{1}), 65u);
}

TEST_F(SimulatedManagerTest, SerialLookupUsesOnlyTheCachedList) {
    start(sim_description({sim_interface(63385, 18186, "FC1", "sim:fan")}));
    // ND1 appears only after the manager built its cached list at creation.
    files.write(sim_description({sim_interface(63385, 18186, "FC1", "sim:fan"),
                                 sim_interface(63385, 18179, "ND1", "sim:nixie")}));
    // Opening by serial searches only the cached list, so the newly added device is not found.
    EXPECT_EQ(manager->open_hid_device_by_serial("ND1"),
              std::unexpected<std::string>("未找到序列号为 ND1 的设备"));
    // Opening by ids enumerates afresh and finds it at once.
    EXPECT_EQ(manager->open_hid_device(63385, 18179), "F799:4703");
    // Listing enumerates again and refreshes the cache that serial lookup reads.
    manager->list_hid_devices();
    EXPECT_EQ(manager->open_hid_device_by_serial("ND1"), "ND1");
}

TEST_F(SimulatedManagerTest, SerialMatchIsExact) {
    start(sim_description({sim_interface(1, 2, "abc", "sim:a"),
                           sim_interface(1, 3, std::nullopt, "sim:none"),
                           sim_interface(1, 4, "", "sim:empty")}));
    // Different case, a shorter prefix and a trailing space all miss, so the comparison is exact.
    for (const char* serial : {"ABC", "ab", "abc "}) {
        EXPECT_EQ(manager->open_hid_device_by_serial(serial),
                  std::unexpected("未找到序列号为 " + std::string(serial) + " 的设备"));
    }
    // The empty text matches the interface whose serial is empty, never one without a serial.
    ASSERT_EQ(manager->open_hid_device_by_serial(""), "");
    ASSERT_EQ(manager->write_hid_device("", Bytes{9}), 65u);
    // The write reached the interface with the empty serial.
    EXPECT_EQ(library->received_reports().back().path, "sim:empty");
}

TEST_F(SimulatedManagerTest, TheFirstOfTwoEqualSerialsIsOpened) {
    start(sim_description(
        {sim_interface(1, 2, "SAME", "sim:first"), sim_interface(1, 2, "SAME", "sim:second")}));
    // The first matching entry in the cached list is used, and the second is never tried.
    ASSERT_EQ(manager->open_hid_device_by_serial("SAME"), "SAME");
    ASSERT_TRUE(manager->write_hid_device("SAME", Bytes{1}).has_value());
    EXPECT_EQ(library->received_reports().back().path, "sim:first");
}

TEST_F(SimulatedManagerTest, AFailingFirstOfTwoEqualSerialsIsNotPassedOver) {
    start(sim_description(
        {sim_interface(1, 2, "SAME", "sim:first", {{"errors", {{"open", "in use"}}}}),
         sim_interface(1, 2, "SAME", "sim:second")}));
    // The first match fails with the open-device error prefix, and the equal-serial entry after it
    // is not tried.
    EXPECT_EQ(manager->open_hid_device_by_serial("SAME"),
              std::unexpected<std::string>("打开设备失败: hidapi error: in use"));
    // A failed open stores nothing under the serial, so closing it reports not connected.
    EXPECT_EQ(manager->close_hid_device("SAME"), std::unexpected<std::string>("设备未连接: SAME"));
}

TEST_F(SimulatedManagerTest, AnEntryWithoutPathIsOpenedByIdsAndSerial) {
    start(sim_description({sim_interface(1, 2, "S1", "sim:one"), sim_interface(1, 2, "S2", "")}));
    // The second entry has an empty path but still opens by its serial.
    ASSERT_EQ(manager->open_hid_device_by_serial("S2"), "S2");
    ASSERT_TRUE(manager->write_hid_device("S2", Bytes{1}).has_value());
    // The simulator records serial S2 on the report, so the device was opened by ids and serial
    // rather than by path.
    EXPECT_EQ(serials_received().back(), std::optional<std::string>("S2"));
}

TEST_F(SimulatedManagerTest, WritesReportTheLibrarysCount) {
    start(sim_description({sim_interface(1, 2, "S", "sim:s")}));
    ASSERT_TRUE(manager->open_hid_device_by_serial("S").has_value());
    struct Case {
        std::string key;
        Bytes data;
        std::expected<std::size_t, std::string> answer;
    };
    // A 5-byte write is padded to 65, a 65-byte write stays 65, and a 70-byte write goes out whole
    // as 70. An empty write fails validation, and an unknown key fails before any device call.
    const std::vector<Case> cases = {
        {"S", Bytes(5, 1), 65u},
        {"S", Bytes(65, 1), 65u},
        {"S", Bytes(70, 1), 70u},
        {"S", {}, std::unexpected("写入数据失败: Invalid data: size can not be 0")},
        {"T", Bytes{1}, std::unexpected("设备未连接: T")},
    };
    for (const Case& c : cases) {
        // The data size is streamed so a failing case can be told apart.
        EXPECT_EQ(manager->write_hid_device(c.key, c.data), c.answer) << c.data.size();
    }
    // Nothing is added on the way; the library layer pads the short report
    // with zero bytes to the output report length.
    Bytes padded(65, 0);
    // Expected first report: five bytes of 1 followed by sixty zero bytes.
    std::fill_n(padded.begin(), 5, 1);
    EXPECT_EQ(library->received_reports().front().data, padded);
    // Index 2 is the 70-byte write, since the two rejected cases added no report.
    EXPECT_EQ(library->received_reports().at(2).data, Bytes(70, 1));
}

TEST_F(SimulatedManagerTest, AReadTimeOutAnswersNothingAfterTheTimeOut) {
    start(sim_description({sim_interface(1, 2, "S", "sim:s")}));
    ASSERT_TRUE(manager->open_hid_device_by_serial("S").has_value());
    const auto started = Clock::now();
    // No input reports are configured, so the read waits out the full 200 ms and answers with an
    // empty vector rather than an error.
    EXPECT_EQ(manager->read_hid_device("S", 64, 200), Bytes{});
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(200));
}

TEST_F(SimulatedManagerTest, AShortBufferCutsALongerReport) {
    Bytes report(64);
    for (std::size_t i = 0; i < report.size(); ++i) {
        // The report holds bytes 1 through 64.
        report[i] = static_cast<std::uint8_t>(i + 1);
    }
    start(sim_description({sim_interface(
        1, 2, "S", "sim:s", {{"input_reports", {{{"when", "always"}, {"data", report}}}}})}));
    ASSERT_TRUE(manager->open_hid_device_by_serial("S").has_value());
    EXPECT_EQ(manager->read_hid_device("S", 5, 1000), (Bytes{1, 2, 3, 4, 5}));
    // A 100-byte buffer returns the 64-byte report as is, with no padding up to the buffer size.
    EXPECT_EQ(manager->read_hid_device("S", 100, 1000), report);
}

TEST_F(SimulatedManagerTest, RefusesReadsThatCouldNotBeServed) {
    start(sim_description({sim_interface(1, 2, "S", "sim:s")}));
    ASSERT_TRUE(manager->open_hid_device_by_serial("S").has_value());
    struct Case {
        std::uint64_t buffer_size;
        std::int32_t timeout_ms;
        const char* error;
    };
    // Each case is rejected before reaching the device. The cases are a negative timeout, a zero
    // size, 65537 (one above the 65536 limit), and UINT64_MAX, which is printed in full.
    const Case cases[] = {
        {64, -1, "读取数据失败: Invalid timeout: -1 ms can not be negative"},
        {0, 1000, "读取数据失败: Invalid buffer size: size can not be 0"},
        {65537, 1000,
         "读取数据失败: Invalid buffer size: 65537 bytes is above the limit of 65536 bytes"},
        {UINT64_MAX, 1000,
         "读取数据失败: Invalid buffer size: 18446744073709551615 bytes is above the limit of "
         "65536 bytes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(manager->read_hid_device("S", c.buffer_size, c.timeout_ms),
                  std::unexpected<std::string>(c.error));
    }
    // Exactly kMaxBufferSize is accepted, and a zero timeout returns at once with nothing.
    EXPECT_EQ(manager->read_hid_device("S", kMaxBufferSize, 0), Bytes{});
    // An unknown key is reported before the invalid -1 timeout is looked at.
    EXPECT_EQ(manager->read_hid_device("T", 64, -1), std::unexpected<std::string>("设备未连接: T"));
}

TEST_F(SimulatedManagerTest, FeatureReportBufferIsPrefilledWithTheReportId) {
    // Each feature report's first byte is its id: report 7 holds {7,10,20} and report 9 holds
    // {9,1}.
    start(sim_description(
        {sim_interface(1, 2, "S", "sim:s", {{"feature_reports", {{7, 10, 20}, {9, 1}}}})}));
    ASSERT_TRUE(manager->open_hid_device_by_serial("S").has_value());
    // A 4-byte buffer returns only the report's 3 bytes.
    EXPECT_EQ(manager->get_feature_report("S", 7, 4), (Bytes{7, 10, 20}));
    // The buffer handed to the device was filled entirely with the report id, not just its first
    // byte.
    EXPECT_EQ(library->received_reports().back().data, (Bytes{7, 7, 7, 7}));
    // A 2-byte buffer cuts the report to {7,10}.
    EXPECT_EQ(manager->get_feature_report("S", 7, 2), (Bytes{7, 10}));
    // Id 8 is not configured, so the library's error comes through under the feature-report
    // prefix.
    EXPECT_THAT(manager->get_feature_report("S", 8, 4).error(),
                StartsWith("获取特性报告失败: hidapi error: "));
}

TEST_F(SimulatedManagerTest, RefusesFeatureBuffersThatCouldNotBeServed) {
    start(sim_description({sim_interface(1, 2, "S", "sim:s", {{"feature_reports", {{7, 1}}}})}));
    ASSERT_TRUE(manager->open_hid_device_by_serial("S").has_value());
    EXPECT_EQ(
        manager->get_feature_report("S", 7, 0),
        std::unexpected<std::string>("获取特性报告失败: Invalid buffer size: size can not be 0"));
    EXPECT_EQ(
        manager->get_feature_report("S", 7, UINT64_MAX).error(),
        "获取特性报告失败: Invalid buffer size: 18446744073709551615 bytes is above the limit "
        "of 65536 bytes");
    // Both size checks reject the request before anything reaches the device.
    EXPECT_EQ(library->received_reports().size(), 0u);  // the device saw nothing
}

TEST_F(SimulatedManagerTest, SendsFeatureReportsUnchanged) {
    start(sim_description({sim_interface(1, 2, "S", "sim:s")}));
    ASSERT_TRUE(manager->open_hid_device_by_serial("S").has_value());
    // The data goes to the device unchanged, with its first byte 3 serving as the report id.
    EXPECT_TRUE(manager->send_feature_report("S", Bytes{3, 1, 2}).has_value());
    EXPECT_EQ(library->received_reports().back().kind, "feature");
    EXPECT_EQ(library->received_reports().back().data, (Bytes{3, 1, 2}));
    EXPECT_EQ(manager->send_feature_report("S", Bytes{}),
              std::unexpected<std::string>("发送特性报告失败: Invalid data: size can not be 0"));
    EXPECT_EQ(manager->send_feature_report("T", Bytes{1}),
              std::unexpected<std::string>("设备未连接: T"));
}

TEST_F(SimulatedManagerTest, ClosingTwiceFailsTheSecondTime) {
    start(sim_description({sim_interface(1, 2, "S", "sim:s")}));
    ASSERT_TRUE(manager->open_hid_device_by_serial("S").has_value());
    EXPECT_TRUE(manager->close_hid_device("S").has_value());
    // The first close removes the key, so a second close and any later call report not connected.
    EXPECT_EQ(manager->close_hid_device("S"), std::unexpected<std::string>("设备未连接: S"));
    EXPECT_EQ(manager->write_hid_device("S", Bytes{1}),
              std::unexpected<std::string>("设备未连接: S"));
}

TEST_F(SimulatedManagerTest, AFailedDeviceCallKeepsTheHandle) {
    start(sim_description({sim_interface(1, 2, "S", "sim:s")}));
    ASSERT_TRUE(manager->open_hid_device_by_serial("S").has_value());
    // An empty description makes the open interface look unplugged.
    files.write(sim_description({}));  // unplugged
    EXPECT_EQ(manager->write_hid_device("S", Bytes{1}),
              std::unexpected<std::string>("写入数据失败: hidapi error: Device disconnected"));
    EXPECT_EQ(manager->read_hid_device("S", 64, 0),
              std::unexpected<std::string>("读取数据失败: hidapi error: Device disconnected"));
    // The failed calls left the handle open and the key still mapped, so the close below succeeds.
    EXPECT_EQ(library->open_handle_count(), 1u);
    EXPECT_TRUE(manager->close_hid_device("S").has_value());
}

TEST_F(SimulatedManagerTest, AFailedEnumerationListsNothing) {
    start(sim_description({sim_interface(1, 2, "S", "sim:s")}));
    // The interface is still described, but the next enumeration fails with "bus gone".
    files.write({{"interfaces", nlohmann::json::array({sim_interface(1, 2, "S", "sim:s")})},
                 {"enumeration_error", "bus gone"}});
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(manager->list_hid_devices().empty());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "刷新设备列表失败: hidapi error: bus gone\n");
    // The failed refresh also emptied the cached list, so a serial that was there before is no
    // longer found.
    EXPECT_EQ(manager->open_hid_device_by_serial("S"),
              std::unexpected<std::string>("未找到序列号为 S 的设备"));
}

// ---- failures only a scripted library produces -----------------------------

TEST(HidManagerScriptedTest, ALibraryFailureWithoutTextSaysSo) {
    auto library = std::make_shared<ScriptedLibrary>();
    library->device_calls.write = [](std::span<const std::uint8_t>) -> HidResult<std::size_t> {
        // A library error with no message turns into the placeholder text in the expected answer.
        return std::unexpected(HidLibraryError::library(std::nullopt));
    };
    auto manager = HidManager::create(library).value();
    ASSERT_TRUE(manager.open_hid_device(1, 2).has_value());
    EXPECT_EQ(
        manager.write_hid_device("0001:0002", Bytes{1}),
        std::unexpected<std::string>("写入数据失败: hidapi error: (could not get error message)"));
}

TEST(HidManagerScriptedTest, AnIncompleteFeatureSendFails) {
    auto library = std::make_shared<ScriptedLibrary>();
    library->device_calls.send_feature_report =
        [](std::span<const std::uint8_t>) -> HidResult<std::size_t> { return 3; };
    auto manager = HidManager::create(library).value();
    ASSERT_TRUE(manager.open_hid_device(1, 2).has_value());
    // The manager compares the sent count with the 5 bytes given and turns the shortfall into an
    // error.
    EXPECT_EQ(manager.send_feature_report("0001:0002", Bytes{1, 2, 3, 4, 5}),
              std::unexpected<std::string>(
                  "发送特性报告失败: Failed to send all data: only sent 3 out of 5 bytes"));
}

TEST(HidManagerSerialisationTest, ADevicesCallsWaitForEachOtherButNotForAnotherDevice) {
    auto library = std::make_shared<ScriptedLibrary>();
    // The gate tells the test when the read has entered the library and holds it there until
    // opened.
    Gate read_gate;
    library->device_calls.read = [&](std::span<std::uint8_t>, int) -> HidResult<std::size_t> {
        read_gate.wait_open();
        return 0;
    };
    auto manager = HidManager::create(library).value();
    ASSERT_TRUE(manager.open_hid_device(1, 1).has_value());
    ASSERT_TRUE(manager.open_hid_device(2, 2).has_value());

    auto read = std::async(std::launch::async,
                           [&] { return manager.read_hid_device("0001:0001", 64, 1000); });
    // The test waits until the read is inside the library, so everything below happens while it
    // holds device 1.
    read_gate.wait_entered();
    // The other device is written while the read waits.
    EXPECT_EQ(manager.write_hid_device("0002:0002", Bytes{1}), 1u);
    // A call of the reading device waits for the read.
    auto same_device = std::async(std::launch::async,
                                  [&] { return manager.write_hid_device("0001:0001", Bytes{1}); });
    // Still pending after 200 ms shows the second call to device 1 is queued behind the read.
    EXPECT_EQ(same_device.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // Closing it does not wait; the handle closes once the read is over.
    EXPECT_TRUE(manager.close_hid_device("0001:0001").has_value());
    // Both handles remain open because the blocked read still holds device 1's handle.
    EXPECT_EQ(*library->open_devices, 2);
    read_gate.open();
    EXPECT_EQ(read.get(), Bytes{});
    // The queued write still completes on the handle it waited for, even though its key was
    // closed.
    EXPECT_EQ(same_device.get(), 1u);
    // Device 1's handle closed once its last call finished, leaving only device 2.
    EXPECT_EQ(*library->open_devices, 1);
}

TEST(HidManagerSerialisationTest, TwoTimedOutReadsOfOneDeviceRunOneAfterTheOther) {
    SimulatorFiles files;
    files.write(sim_description({sim_interface(1, 2, "A", "sim:a")}));
    auto manager =
        HidManager::create(std::make_shared<SimulatedHidLibrary>(files.description())).value();
    ASSERT_TRUE(manager.open_hid_device_by_serial("A").has_value());
    const auto started = Clock::now();
    auto first =
        std::async(std::launch::async, [&] { return manager.read_hid_device("A", 64, 300); });
    auto second =
        std::async(std::launch::async, [&] { return manager.read_hid_device("A", 64, 300); });
    EXPECT_EQ(first.get(), Bytes{});
    EXPECT_EQ(second.get(), Bytes{});
    // Two 300 ms timeouts taking at least 600 ms in total shows the reads ran one after the other.
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(600));
}

// ---- the slot ----------------------------------------------------------------

TEST(HidManagerSlotTest, IsEmptyUntilAnInitSucceedsAndThenKeepsItsManager) {
    HidManagerSlot slot;
    // A slot with no successful init answers every get with its not-initialised error.
    EXPECT_EQ(slot.get().error(), "HID管理器未初始化");

    auto library = std::make_shared<ScriptedLibrary>();
    // Queues one failing enumeration, so the first manager built on this library fails during
    // create.
    library->enumerations.push_back(std::unexpected(HidLibraryError::library("busy")));
    int factory_calls = 0;
    bool library_starts = false;
    const HidLibraryFactory factory = [&]() -> HidResult<std::shared_ptr<HidLibrary>> {
        ++factory_calls;
        if (!library_starts) {
            return std::unexpected(HidLibraryError::init_failed());
        }
        return library;
    };

    // The factory fails, and its error is reported under the init prefix.
    EXPECT_EQ(slot.init(factory),
              std::unexpected<std::string>("初始化HID管理器失败: Failed to initialize hidapi"));
    library_starts = true;
    // The library starts, but create's enumeration fails, so the slot stays empty.
    EXPECT_EQ(slot.init(factory),
              std::unexpected<std::string>("初始化HID管理器失败: hidapi error: busy"));
    EXPECT_EQ(slot.get().error(), "HID管理器未初始化");

    // Third factory call; the failing enumeration has been used up, so create succeeds and the
    // slot keeps this manager.
    ASSERT_TRUE(slot.init(factory).has_value());
    ASSERT_TRUE(slot.get()->open_hid_device(1, 2).has_value());
    const int enumerations = library->enumerate_calls;
    // A second init changes nothing: no new library, no enumeration, handles stay open.
    EXPECT_TRUE(slot.init(factory).has_value());
    // Still three calls: the fourth init returned early without calling the factory.
    EXPECT_EQ(factory_calls, 3);
    EXPECT_EQ(library->enumerate_calls, enumerations);
    EXPECT_EQ(*library->open_devices, 1);
    // The kept manager still holds the handle opened before the repeated init.
    EXPECT_EQ(slot.get()->write_hid_device("0001:0002", Bytes{1}), 1u);
}

}  // namespace
}  // namespace veltra::hid
