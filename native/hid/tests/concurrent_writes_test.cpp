// Many callers writing at once through the command path: each report reaches
// its device exactly once.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hid/tests/write_load.hpp"

namespace veltra::hid {
namespace {

using nlohmann::json;
using ::testing::Each;
using namespace veltra::hid::test_support;

json log_line(const std::string& serial, const Bytes& data, const std::string& kind = "output") {
    return {
        {"timestamp_ms", 0}, {"serial", serial}, {"path", "sim"}, {"kind", kind}, {"data", data}};
}

TEST(ReportLogTallyTest, CountsLostDuplicatedAndStrayReports) {
    const std::vector<std::string> serials = {"A", "B"};
    Bytes foreign = numbered_report(0, 1);
    foreign[10] = 0;
    const std::vector<json> lines = {
        log_line("A", numbered_report(0, 0)),
        log_line("A", numbered_report(0, 2)),
        log_line("A", numbered_report(0, 2)),
        log_line("A", numbered_report(0, 2)),
        log_line("B", numbered_report(1, 0)),
        log_line("A", numbered_report(1, 1)),             // B's report on A
        log_line("B", numbered_report(1, 2)),             // never answered
        log_line("A", numbered_report(0, 1), "feature"),  // not a write
        log_line("A", foreign),                           // altered on the way
        log_line("B", numbered_report(7, 0)),             // no such caller
    };
    const DeliveryTally tally = tally_report_log(lines, serials, {3, 2});
    EXPECT_EQ(tally.delivered_once, 2u);  // A0, B0; A2 arrived three times
    EXPECT_EQ(tally.lost, 2u);            // A1, B1
    EXPECT_EQ(tally.duplicated, 2u);
    EXPECT_EQ(tally.stray, 5u);
}

TEST(ConcurrentWritesTest, EveryReportOfEightCallersArrivesExactlyOnce) {
    constexpr std::size_t kCallers = 8;
    constexpr std::uint32_t kWritesEach = 500;
    CommandPath path(VELTRA_HID_SHIPPED_DEVICES);
    const auto serials = path.connect_devices(kCallers);
    ASSERT_TRUE(serials.has_value()) << serials.error();

    // The shipped devices pad output reports to 65 bytes.
    const WriteRun run = run_numbered_writes(
        path, *serials, 65, [](std::size_t, std::uint32_t sent) { return sent < kWritesEach; });

    EXPECT_EQ(run.failed, 0u);
    EXPECT_THAT(run.answered, Each(kWritesEach));
    const DeliveryTally tally = tally_report_log(path.report_log(), *serials, run.answered);
    EXPECT_EQ(tally.delivered_once, kCallers * kWritesEach);
    EXPECT_EQ(tally.lost, 0u);
    EXPECT_EQ(tally.duplicated, 0u);
    EXPECT_EQ(tally.stray, 0u);
}

}  // namespace
}  // namespace veltra::hid
