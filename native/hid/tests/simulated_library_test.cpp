/*
 * Checks the simulated HID library against description files that each test writes. The library
 * reads the file again when it changes, and open handles answer writes, reads, feature reports and
 * failures as the file scripts them. The SimulatorTest fixture owns a SimulatorFiles pair, a
 * description and a log, plus a library over them, so every test starts from its own files. Its
 * helpers open a path while expecting success, read into a buffer of a given size, and list the
 * enumerated paths. The tests cover reloading, broken files, padding and logging, hidraw's length
 * limits, delays and time-outs, scripted input reports and errors, and unplugging.
 */
#include "hid/simulated_library.hpp"

#include <chrono>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hid/tests/simulator_files.hpp"

namespace veltra::hid {
namespace {

using ::testing::HasSubstr;
using veltra::hid::test_support::sim_description;
using veltra::hid::test_support::sim_interface;
using veltra::hid::test_support::SimulatorFiles;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

class SimulatorTest : public ::testing::Test {
  protected:
    // Records a failed open as a test failure and returns null instead of stopping the test.
    std::unique_ptr<HidDevice> open(const std::string& path) {
        auto device = library.open_path(path);
        EXPECT_TRUE(device.has_value()) << (device ? "" : device.error().text());
        return device ? std::move(*device) : nullptr;
    }

    // Sizes the buffer first, then trims it to the count read, so a read with nothing due gives an
    // empty vector rather than an error.
    static HidResult<Bytes> read(HidDevice& device, std::size_t size, int timeout_ms) {
        Bytes buffer(size);
        auto count = device.read(buffer, timeout_ms);
        if (!count) {
            return std::unexpected(count.error());
        }
        buffer.resize(*count);
        return buffer;
    }

    // value() throws when the enumeration fails, so this helper suits only a readable description.
    std::vector<std::string> paths() {
        std::vector<std::string> found;
        const auto entries = library.enumerate().value();
        for (const auto& entry : entries) {
            found.push_back(entry.path);
        }
        return found;
    }

    SimulatorFiles files;
    // Declared after files, so the paths exist when the library is built; by the same member
    // order, the library is destroyed first.
    SimulatedHidLibrary library{files.description(), files.log()};
};

TEST_F(SimulatorTest, ReadsTheDescriptionAgainWhenTheFileChanges) {
    files.write(sim_description({sim_interface(1, 2, "A", "sim:a")}));
    EXPECT_THAT(paths(), ::testing::ElementsAre("sim:a"));
    files.write(
        sim_description({sim_interface(1, 2, "A", "sim:a"), sim_interface(1, 3, "B", "sim:b")}));
    EXPECT_THAT(paths(), ::testing::ElementsAre("sim:a", "sim:b"));
    // A bare list of interfaces is a description too.
    files.write(nlohmann::json::array({sim_interface(1, 3, "B", "sim:b")}));
    EXPECT_THAT(paths(), ::testing::ElementsAre("sim:b"));
}

TEST_F(SimulatorTest, AMissingOrBrokenFileFailsTheEnumeration) {
    // No file has been written yet, so this first enumeration has nothing to read.
    auto missing = library.enumerate();
    ASSERT_FALSE(missing.has_value());
    EXPECT_THAT(missing.error().text(), HasSubstr("hidapi error: simulator: cannot read"));
    // Three broken files: text that is not JSON, a vendor id of the wrong type, and an input
    // report with a "when" value the simulator rejects.
    for (
        const char* text :
        {"{not json", R"({"interfaces": [{"vendor_id": "x"}]})",
         R"([{"vendor_id": 1, "product_id": 2, "input_reports": [{"when": "soon", "data": []}]}])"}) {
        files.write_text(text);
        auto broken = library.enumerate();
        ASSERT_FALSE(broken.has_value()) << text;
        EXPECT_THAT(broken.error().text(), HasSubstr("hidapi error: simulator: "));
    }
}

TEST_F(SimulatorTest, MissingStringsAreNone) {
    // An interface given only ids: its absent strings come back as nullopt, but its absent path
    // comes back as an empty string.
    files.write(nlohmann::json::array({{{"vendor_id", 1}, {"product_id", 2}}}));
    const auto entries = library.enumerate().value();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].serial_number, std::nullopt);
    EXPECT_EQ(entries[0].manufacturer_string, std::nullopt);
    EXPECT_EQ(entries[0].path, "");
}

TEST_F(SimulatorTest, OpensByIdsTheFirstMatchingInterface) {
    files.write(
        sim_description({sim_interface(1, 2, "A", "sim:a"), sim_interface(1, 2, "B", "sim:b")}));
    // By ids with no serial, the open takes the first listed match, sim:a; with serial "B" it
    // takes sim:b. The paths of the received reports show which device each handle reached.
    auto by_ids = library.open(1, 2, std::nullopt).value();
    auto by_serial = library.open(1, 2, "B").value();
    ASSERT_TRUE(by_ids->write(Bytes{1}).has_value());
    ASSERT_TRUE(by_serial->write(Bytes{2}).has_value());
    const auto received = library.received_reports();
    EXPECT_EQ(received[0].path, "sim:a");
    EXPECT_EQ(received[1].path, "sim:b");
    // A serial or path that matches nothing is an error, and these failed opens add no handle to
    // the count.
    EXPECT_FALSE(library.open(1, 2, "C").has_value());
    EXPECT_FALSE(library.open_path("sim:c").has_value());
    EXPECT_EQ(library.open_handle_count(), 2u);
    by_ids.reset();
    EXPECT_EQ(library.open_handle_count(), 1u);
}

TEST_F(SimulatorTest, TakesWhatTheLibraryLayerSendsAndLogsEveryReport) {
    // sim:a pads to 9 bytes: five bytes written go out as nine, while a 12-byte report, already
    // longer than 9, goes out unchanged.
    files.write(sim_description(
        {sim_interface(1, 2, "A", "sim:a", {{"output_report_length", 9}}),
         sim_interface(1, 3, std::nullopt, "sim:b", {{"output_report_length", 0}})}));
    auto a = open("sim:a");
    auto b = open("sim:b");
    EXPECT_EQ(a->write(Bytes{1, 19, 255, 0, 0}), 9u);
    EXPECT_EQ(a->write(Bytes(12, 3)), 12u);
    EXPECT_EQ(b->write(Bytes{1, 19, 255, 0, 0}), 5u);  // no report length: nothing to pad to
    EXPECT_EQ(b->send_feature_report(Bytes{4, 5}), 2u);

    // One log line per report, writes and the feature report alike, in the order of the calls.
    const auto lines = files.log_lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0]["serial"], "A");
    // The device got the padded report; the log keeps the written part beside its length.
    EXPECT_EQ(library.received_reports().front().data, (Bytes{1, 19, 255, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(lines[0]["data"], nlohmann::json({1, 19, 255, 0, 0}));
    EXPECT_EQ(lines[0]["length"], 9);
    EXPECT_EQ(lines[0]["kind"], "output");
    EXPECT_TRUE(lines[0]["timestamp_ms"].is_number_integer());
    EXPECT_EQ(lines[1]["data"], nlohmann::json(Bytes(12, 3)));
    EXPECT_EQ(lines[2]["data"], nlohmann::json({1, 19, 255, 0, 0}));
    EXPECT_EQ(lines[2]["length"], 5);
    // sim:b has no serial, so its log line holds null.
    EXPECT_TRUE(lines[3]["serial"].is_null());
    EXPECT_EQ(lines[3]["kind"], "feature");
}

TEST_F(SimulatorTest, RefusesWhatHidrawRefuses) {
    files.write(
        sim_description({sim_interface(1, 2, "A", "sim:a", {{"output_report_length", 0}})}));
    auto device = open("sim:a");
    struct Case {
        std::size_t length;
        bool taken;
    };
    // hidraw takes 2 to 16384 bytes (HID_MAX_BUFFER_SIZE) and answers EINVAL otherwise.
    for (const Case c : {Case{1, false}, Case{2, true}, Case{16384, true}, Case{16385, false},
                         Case{1 << 20, false}}) {
        const Bytes report(c.length, 1);
        for (const auto& answer : {device->write(report), device->send_feature_report(report)}) {
            if (c.taken) {
                EXPECT_EQ(answer, c.length);
            } else {
                ASSERT_FALSE(answer.has_value()) << c.length;
                EXPECT_EQ(answer.error().text(), "hidapi error: Invalid argument");
            }
        }
    }
    // Only the two accepted lengths are logged, each twice; refused reports never reach the log.
    EXPECT_EQ(files.log_lines().size(), 4u);
}

TEST_F(SimulatorTest, AStalledDeviceTakesAWriteLateOrFailsItAfterTheTimeOut) {
    // sim:a's 150 ms delay falls inside the write's 1000 ms time-out, while sim:b's 5000 ms delay
    // runs past it.
    files.write(sim_description({sim_interface(1, 2, "A", "sim:a", {{"write_delay_ms", 150}}),
                                 sim_interface(1, 3, "B", "sim:b", {{"write_delay_ms", 5000}})}));
    auto slow = open("sim:a");
    auto stalled = open("sim:b");
    auto started = Clock::now();
    // 65 bytes although two were written: sim:a sets no output_report_length, so the report is
    // padded to the simulator's default.
    EXPECT_EQ(slow->write(Bytes{1, 2}), 65u);
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(150));

    started = Clock::now();
    const auto answer = stalled->write(Bytes{1, 2});
    const auto waited = Clock::now() - started;
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().text(), "hidapi error: write timed out after 1000 ms");
    EXPECT_GE(waited, std::chrono::milliseconds(1000));
    EXPECT_LT(waited, std::chrono::milliseconds(4000));
    EXPECT_EQ(files.log_lines().size(), 1u);  // the stalled device received nothing
}

TEST_F(SimulatorTest, AHangingOpenAnswersAfterItsDelayAsTheFileSaysThen) {
    // Builds a description with a 300 ms open delay plus whatever else the test adds.
    const auto hanging = [](nlohmann::json extra) {
        extra["open_delay_ms"] = 300;
        return sim_description({sim_interface(1, 2, "A", "sim:a", std::move(extra))});
    };
    files.write(hanging({}));
    auto started = Clock::now();
    EXPECT_NE(open("sim:a"), nullptr);
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(300));

    // Told to fail while it hangs: the open waits its delay, then fails.
    auto failing = std::async(std::launch::async, [&] { return library.open_path("sim:a"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    files.write(hanging({{"errors", {{"open", "device stopped answering"}}}}));
    const auto answer = failing.get();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().text(), "hidapi error: device stopped answering");

    // Without open_delay_ms the open answers well within the old 300 ms delay.
    files.write(sim_description({sim_interface(1, 2, "A", "sim:a")}));
    started = Clock::now();
    EXPECT_NE(open("sim:a"), nullptr);
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(300));
}

TEST_F(SimulatorTest, AnswersReadsFromItsScriptedInputReports) {
    // Three scripted reports: one due 150 ms after the open, one due at once after a write
    // starting 1, 1, 1, and one due 50 ms after a write starting 1, 7.
    files.write(sim_description({sim_interface(
        1, 2, "A", "sim:a",
        {{"input_reports",
          {{{"when", "open"}, {"delay_ms", 150}, {"data", {1, 100}}},
           {{"when", "write"}, {"match", {1, 1, 1}}, {"data", {1, 2, 3}}},
           {{"when", "write"}, {"match", {1, 7}}, {"delay_ms", 50}, {"data", {7}}}}}})}));
    auto device = open("sim:a");
    EXPECT_EQ(read(*device, 64, 0).value(), Bytes{});  // the open report is not due yet
    const auto started = Clock::now();
    // The 1000 ms read waits for the open report; the check allows for the part of the 150 ms
    // already spent during the open.
    EXPECT_EQ(read(*device, 64, 1000).value(), (Bytes{1, 100}));
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(100));

    ASSERT_TRUE(device->write(Bytes{1, 2}).has_value());  // matches nothing
    EXPECT_EQ(read(*device, 64, 0).value(), Bytes{});
    ASSERT_TRUE(device->write(Bytes{1, 7}).has_value());
    // Both writes queue a report, and reads take them by due time: {1, 2, 3}, due at once, comes
    // before {7}, due 50 ms after the earlier write.
    ASSERT_TRUE(device->write(Bytes{1, 1, 1, 9}).has_value());
    EXPECT_EQ(read(*device, 64, 1000).value(), (Bytes{1, 2, 3}));  // due at once
    EXPECT_EQ(read(*device, 64, 1000).value(), (Bytes{7}));
    // Each scripted report answers a single read, so nothing is left.
    EXPECT_EQ(read(*device, 64, 0).value(), Bytes{});
}

TEST_F(SimulatorTest, AnAlwaysReportAnswersEveryRead) {
    files.write(sim_description({sim_interface(
        1, 2, "A", "sim:a", {{"input_reports", {{{"when", "always"}, {"data", {9, 8, 7}}}}}})}));
    auto device = open("sim:a");
    for (int i = 0; i < 3; ++i) {
        // A 2-byte buffer gets the first two bytes of the 3-byte report, and the report stays in
        // place for every later read.
        EXPECT_EQ(read(*device, 2, 0).value(), (Bytes{9, 8}));
    }
    // A zero-size buffer is an error even though a report is always due.
    EXPECT_FALSE(read(*device, 0, 0).has_value());
}

TEST_F(SimulatorTest, ScriptedErrorsFailTheirCall) {
    files.write(sim_description({sim_interface(
        1, 2, "A", "sim:a",
        {{"feature_reports", {{5, 1}}},
         {"errors", {{"read", "read broke"}, {"get_feature_report", "feature broke"}}}})}));
    auto device = open("sim:a");
    EXPECT_EQ(read(*device, 8, 0).error().text(), "hidapi error: read broke");
    Bytes feature{5, 5};
    EXPECT_EQ(device->get_feature_report(feature).error().text(), "hidapi error: feature broke");
    // A call with no scripted error still succeeds.
    EXPECT_TRUE(device->write(Bytes{1, 2}).has_value());
}

TEST_F(SimulatorTest, AnUnpluggedHandleStaysDeadWhenTheDeviceReturns) {
    const auto plugged = sim_description({sim_interface(1, 2, "A", "sim:a")});
    files.write(plugged);
    // Two handles: the first is used while the device is gone, while the second only sees it leave
    // through the enumeration in paths().
    auto seen_gone = open("sim:a");
    auto listed_gone = open("sim:a");
    files.write(sim_description({}));
    // With the interface removed from the file, a write on an open handle fails as disconnected.
    EXPECT_EQ(seen_gone->write(Bytes{1, 2}).error().text(), "hidapi error: Device disconnected");
    EXPECT_TRUE(paths().empty());
    // Putting the same interface back does not revive the old handles; only a new open works.
    files.write(plugged);
    // Whether the handle itself or only an enumeration saw the device leave.
    for (HidDevice* old : {seen_gone.get(), listed_gone.get()}) {
        EXPECT_EQ(old->write(Bytes{1, 2}).error().text(), "hidapi error: Device disconnected");
        Bytes buffer(8);
        EXPECT_FALSE(old->read(buffer, 0).has_value());
    }
    EXPECT_TRUE(open("sim:a")->write(Bytes{1, 2}).has_value());
}

TEST_F(SimulatorTest, ARaisedPlugCountKillsOldHandlesWhileTheDeviceStaysListed) {
    files.write(sim_description({sim_interface(1, 2, "A", "sim:a")}));
    auto before = open("sim:a");
    // Same interface with a raised plug count: the path stays listed, but existing handles die.
    files.write(sim_description({sim_interface(1, 2, "A", "sim:a", {{"plug_count", 1}})}));
    EXPECT_THAT(paths(), ::testing::ElementsAre("sim:a"));
    EXPECT_EQ(before->write(Bytes{1, 2}).error().text(), "hidapi error: Device disconnected");
    auto after = open("sim:a");
    EXPECT_TRUE(after->write(Bytes{1, 2}).has_value());
    // Only a change of the count is a re-plug.
    files.write(sim_description(
        {sim_interface(1, 2, "A", "sim:a", {{"plug_count", 1}, {"product_string", "again"}})}));
    // Other fields changed but the count did not, so the handle opened after the re-plug lives on.
    EXPECT_TRUE(after->write(Bytes{1, 2}).has_value());
}

TEST_F(SimulatorTest, KeepsTheLastGoodDescriptionForOpenHandles) {
    files.write(sim_description({sim_interface(1, 2, "A", "sim:a")}));
    auto device = open("sim:a");
    // The broken text fails the enumeration, yet the open handle keeps working from the
    // description read before it.
    files.write_text("{broken");
    EXPECT_FALSE(library.enumerate().has_value());
    EXPECT_TRUE(device->write(Bytes{1, 2}).has_value());
}

}  // namespace
}  // namespace veltra::hid
