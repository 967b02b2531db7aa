// The wmic source and the inventory built on it, with a scripted runner
// standing in for wmic.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hardware/inventory.hpp"
#include "hardware/tests/record_printer.hpp"
#include "hardware/wmic_parse.hpp"
#include "hardware/wmic_source.hpp"
#include "testing/recording_logger.hpp"
#include "testing/scripted_runner.hpp"

namespace veltra::hardware {
namespace {

using platform::testing::argvs;
using platform::testing::exited;
using platform::testing::fresh_recording_logger;
using platform::testing::LoggedRecord;
using platform::testing::RecordedRun;
using platform::testing::ScriptedRunner;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each expected list starts with the program name, then the class or alias, the property list, and
// "/value" last.
const std::vector<std::string> cpu_argv = {"wmic", "cpu", "get", "Name,Manufacturer,ProcessorId",
                                           "/value"};
const std::vector<std::string> gpu_argv = {
    "wmic",  "path", "Win32_VideoController", "get", "Name,AdapterCompatibility,DriverVersion",
    "/value"};
const std::vector<std::string> memory_argv = {
    "wmic", "memorychip", "get", "Manufacturer,Capacity,Speed,DeviceLocator,DataWidth", "/value"};
const std::vector<std::string> board_argv = {"wmic", "baseboard", "get",
                                             "Manufacturer,Product,SerialNumber", "/value"};
const std::vector<std::string> network_argv = {"wmic",
                                               "path",
                                               "Win32_NetworkAdapter",
                                               "get",
                                               "Name,Manufacturer,MACAddress,NetConnectionStatus",
                                               "/value"};
const std::vector<std::string> sound_argv = {"wmic", "sounddev", "get", "Name,Manufacturer,Status",
                                             "/value"};
const std::vector<std::string> disk_argv = {
    "wmic", "diskdrive", "get", "Model,Manufacturer,SerialNumber,Size,Capabilities", "/value"};

// Answers each query by its class argument; a query named in `failing` ends with code 1.
struct FakeWmic {
    // Class words, as picked in operator(), whose runs should fail; when the list is empty every
    // query succeeds.
    std::vector<std::string> failing;

    platform::RunResult operator()(const RecordedRun& run) const {
        // run.arguments leaves out the program, so for "path <class>" queries the class is the
        // second word, and for alias queries such as "cpu" it is the first.
        const std::string& what = run.arguments.at(run.arguments[0] == "path" ? 1 : 0);
        for (const std::string& name : failing) {
            if (name == what) {
                // A failure exits with code 1, empty standard output and the class on standard
                // error, so the error-message tests can tell the queries apart.
                return exited(1, "", "ERROR: " + what);
            }
        }
        return exited(0, output_of(what));
    }

    // Returns canned /value output per class, shaped like wmic's, with blank lines, "\r\r\n"
    // endings and some records without a closing blank line. Any class not listed gets the disk
    // answer. Its 512110190592 bytes are 476 whole GiB, since 476 x 2^30 = 511101108224 and 477 x
    // 2^30 is larger.
    static std::string output_of(const std::string& what) {
        if (what == "cpu") {
            return "\r\r\nManufacturer=GenuineExample\r\r\nName=Example(R) CPU\r\r\n"
                   "ProcessorId=ABC\r\r\n\r\r\n";
        }
        if (what == "Win32_VideoController") {
            return "\r\r\n\r\r\nAdapterCompatibility=NVIDIA\r\r\nDriverVersion=31.0\r\r\n"
                   "Name=NVIDIA GeForce RTX 3070\r\r\n\r\r\n\r\r\n"
                   "AdapterCompatibility=Intel Corporation\r\r\nDriverVersion=31.1\r\r\n"
                   "Name=Intel(R) UHD Graphics\r\r\n\r\r\n\r\r\n";
        }
        if (what == "memorychip") {
            return "Capacity=17179869184\r\r\nDataWidth=64\r\r\nDeviceLocator=DIMM1\r\r\n"
                   "Manufacturer=Maker\r\r\nSpeed=3200\r\r\n";
        }
        if (what == "baseboard") {
            return "Manufacturer=Board Maker\r\r\nProduct=B1\r\r\nSerialNumber=SN\r\r\n";
        }
        if (what == "Win32_NetworkAdapter") {
            return "MACAddress=AA:BB:CC:DD:EE:FF\r\r\nManufacturer=NicMaker\r\r\n"
                   "Name=Ethernet\r\r\nNetConnectionStatus=2\r\r\n";
        }
        if (what == "sounddev") {
            return "\r\r\n\r\r\nManufacturer=SoundMaker\r\r\nName=Speakers\r\r\nStatus=OK\r\r\n"
                   "\r\r\n\r\r\nManufacturer=Other Maker\r\r\nName=Headset\r\r\n"
                   "Status=OK\r\r\n\r\r\n\r\r\n";
        }
        return "Capabilities={3,4}\r\r\nManufacturer=(Standard disk drives)\r\r\nModel=SSD\r\r\n"
               "SerialNumber=123\r\r\nSize=512110190592\r\r\n\r\r\n";
    }
};

class WmicSource : public ::testing::Test {
  protected:
    // Every run falls through to FakeWmic with nothing failing. fail() swaps in a new fallback, so
    // it must be called before the queries it should affect.
    WmicSource() { runner_.otherwise(FakeWmic{}); }
    void fail(std::vector<std::string> queries) { runner_.otherwise(FakeWmic{std::move(queries)}); }

    ScriptedRunner runner_;
    // Members are built in declaration order, so runner_ exists when source_ is constructed from
    // it. The callback's 8 appears as the CPU core count.
    WmicHardwareSource source_{runner_, [] { return std::uint64_t{8}; }};
};

TEST_F(WmicSource, EachQueryRunsWmicWithItsArguments) {
    // Each case gets a fresh runner with nothing scripted, so this checks only that the getter
    // makes exactly one run, with these arguments and with output captured, not what it returns.
    struct Case {
        std::function<void(WmicHardwareSource&)> query;
        std::vector<std::string> argv;
    };
    for (const Case& c : {
             Case{[](WmicHardwareSource& s) { (void)s.get_cpu_info(); }, cpu_argv},
             Case{[](WmicHardwareSource& s) { (void)s.get_gpu_info(); }, gpu_argv},
             Case{[](WmicHardwareSource& s) { (void)s.get_memory_sticks(); }, memory_argv},
             Case{[](WmicHardwareSource& s) { (void)s.get_motherboard_info(); }, board_argv},
             Case{[](WmicHardwareSource& s) { (void)s.get_network_adapters(); }, network_argv},
             Case{[](WmicHardwareSource& s) { (void)s.get_sound_devices(); }, sound_argv},
             Case{[](WmicHardwareSource& s) { (void)s.get_physical_disks(); }, disk_argv},
         }) {
        ScriptedRunner runner;
        WmicHardwareSource source(runner, nullptr);
        c.query(source);
        EXPECT_THAT(argvs(runner), ElementsAre(c.argv));
        EXPECT_EQ(runner.runs().at(0).options.output, platform::OutputMode::Capture);
    }
}

TEST(RunWmic, ErrorTextsNameTheQuery) {
    ScriptedRunner runner;
    // The three scripted results are used in call order. A start failure is reported with the
    // query's label and the system message. A nonzero exit is reported with the label and the
    // decoded standard error, where the stray 0xFF becomes U+FFFD and "partial" is dropped. A
    // clean exit returns the decoded output.
    runner.then(std::unexpected(std::string("The system cannot find the file specified.")));
    runner.then(exited(44, "partial", "Invalid class \xFF"));
    runner.then(exited(0, "Name=\xC3\xA9\xFF\r\r\n"));
    EXPECT_EQ(run_wmic(runner, disk_query()).error(),
              "执行 wmic 获取硬盘信息 失败: The system cannot find the file specified.");
    EXPECT_EQ(run_wmic(runner, disk_query()).error(),
              "wmic 获取硬盘信息 返回错误: Invalid class \uFFFD");
    EXPECT_EQ(run_wmic(runner, cpu_query()).value(), "Name=\u00E9\uFFFD\r\r\n");
}

TEST(WmicOutputText, Utf8OrUtf16WithItsMark) {
    using namespace std::string_literals;
    // Output beginning with FF FE is read as UTF-16 little-endian and turned into UTF-8. Other
    // output is read as UTF-8 with bad bytes replaced, yet the NUL-interleaved error text below is
    // still read as UTF-16 without the mark.
    EXPECT_EQ(wmic_output_text("Name=\xC3\xA9\xFF"), "Name=\u00E9\uFFFD");
    EXPECT_EQ(wmic_output_text("\xFF\xFEN\0=\0\x2D\x4E\r\0\r\0\n\0"s), "N=\u4E2D\r\r\n");
    // After the mark, 0xD83D is a high surrogate with no partner and "x" is half a code unit, so
    // each becomes one U+FFFD.
    EXPECT_EQ(wmic_output_text("\xFF\xFE\x3D\xD8x"s),
              "\uFFFD\uFFFD");  // lone surrogate, half a unit
    EXPECT_EQ(wmic_output_text("E\0r\0r\0:\0 \0\x19\x95\n\0"s), "Err: \u9519\n");  // no mark
    EXPECT_EQ(wmic_output_text(""), "");

    ScriptedRunner runner;
    // Through the source, both the output that gets parsed and the error text from standard error
    // are decoded first, so the UTF-16 name reads "CPU" and the message ends in "Err".
    runner.then(exited(0, "\xFF\xFEN\0a\0m\0e\0=\0C\0P\0U\0\r\0\r\0\n\0"s));
    runner.then(exited(1, "",
                       "\xFF\xFE"
                       "E\0r\0r\0"s));
    WmicHardwareSource source(runner, nullptr);
    EXPECT_EQ(source.get_cpu_info().value().name, "CPU");
    EXPECT_EQ(source.get_cpu_info().error(), "wmic 获取CPU信息 返回错误: Err");
}

TEST_F(WmicSource, QueryResultsAndCoreCount) {
    // The core count 8 comes from the fixture's callback, the name loses "(R)", and the disk size
    // is 476 as worked out in output_of.
    EXPECT_EQ(source_.get_cpu_info().value(), (CpuInfo{"Example CPU", 8, "GenuineExample", "ABC"}));
    EXPECT_THAT(source_.get_physical_disks().value(),
                ElementsAre(PhysicalDisk{"SSD", "(Standard disk drives)", "123", 476, true}));
}

TEST_F(WmicSource, AdaptersAndSoundDevicesKeepTheirOwnMakers) {
    // The GPU vendor is derived from the name while AdapterCompatibility is kept apart, and each
    // sound device keeps the manufacturer read before its own name.
    EXPECT_THAT(source_.get_gpu_info(),
                ElementsAre(GpuInfo{"NVIDIA GeForce RTX 3070", "NVIDIA", "NVIDIA", "31.0"},
                            GpuInfo{"Intel(R) UHD Graphics", "", "Intel Corporation", "31.1"}));
    EXPECT_THAT(source_.get_sound_devices(),
                ElementsAre(SoundDevice{"Speakers", "SoundMaker", "OK"},
                            SoundDevice{"Headset", "Other Maker", "OK"}));
}

TEST_F(WmicSource, WhatEachQueryMakesOfAFailure) {
    // Only the CPU, motherboard and disk getters return the error. A failed GPU query falls back
    // to one unknown adapter, and failed memory, network and sound queries become empty lists.
    fail({"cpu", "Win32_VideoController", "memorychip", "baseboard", "Win32_NetworkAdapter",
          "sounddev", "diskdrive"});
    EXPECT_EQ(source_.get_cpu_info().error(), "wmic 获取CPU信息 返回错误: ERROR: cpu");
    EXPECT_THAT(source_.get_gpu_info(), ElementsAre(unknown_display_adapter()));
    EXPECT_THAT(source_.get_memory_sticks(), IsEmpty());
    EXPECT_EQ(source_.get_motherboard_info().error(),
              "wmic 获取主板信息 返回错误: ERROR: baseboard");
    EXPECT_THAT(source_.get_network_adapters(), IsEmpty());
    EXPECT_THAT(source_.get_sound_devices(), IsEmpty());
    EXPECT_EQ(source_.get_physical_disks().error(), "wmic 获取硬盘信息 返回错误: ERROR: diskdrive");
}

TEST_F(WmicSource, TheInventoryRunsTheSevenQueriesInOrder) {
    // With no failures all seven queries run in this order, and each part of the result comes from
    // its own query.
    const auto info = get_static_hardware_info(source_);
    ASSERT_TRUE(info) << info.error();
    EXPECT_THAT(argvs(runner_), ElementsAre(cpu_argv, gpu_argv, memory_argv, board_argv,
                                            network_argv, sound_argv, disk_argv));
    EXPECT_EQ(info->cpu.name, "Example CPU");
    EXPECT_EQ(info->gpu.at(0).vendor, "NVIDIA");
    EXPECT_EQ(info->memory_sticks.at(0).size_gb, 16u);
    EXPECT_EQ(info->motherboard, (Motherboard{"Board Maker", "B1"}));
    EXPECT_EQ(info->network_adapters.at(0).status, "Connected");
    EXPECT_EQ(info->sound_devices.at(0).name, "Speakers");
    EXPECT_EQ(info->physical_disks.at(0).size_gb, 476u);
}

TEST_F(WmicSource, AFailedCpuQueryEndsTheInventoryAtOnce) {
    // The CPU error is passed on unchanged and no later query runs.
    fail({"cpu"});
    EXPECT_EQ(get_static_hardware_info(source_).error(), "wmic 获取CPU信息 返回错误: ERROR: cpu");
    EXPECT_THAT(argvs(runner_), ElementsAre(cpu_argv));
}

TEST_F(WmicSource, AFailedDiskQueryFailsTheInventoryAfterAllElseSucceeded) {
    // Unlike a CPU failure, a disk failure only shows after all seven queries have run.
    fail({"diskdrive"});
    EXPECT_EQ(get_static_hardware_info(source_).error(),
              "wmic 获取硬盘信息 返回错误: ERROR: diskdrive");
    EXPECT_EQ(runner_.runs().size(), 7u);
}

TEST_F(WmicSource, WithoutMainboardDataTheInventorySucceedsWithNull) {
    // A failed board query leaves motherboard null instead of failing the inventory, and the other
    // failed queries keep their fallbacks.
    fail({"baseboard", "memorychip", "Win32_VideoController", "Win32_NetworkAdapter", "sounddev"});
    const auto info = get_static_hardware_info(source_);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->motherboard, std::nullopt);
    EXPECT_THAT(info->gpu, ElementsAre(unknown_display_adapter()));
    EXPECT_THAT(info->memory_sticks, IsEmpty());
}

TEST_F(WmicSource, TheSummaryWarnsOncePerFailedQueryWithoutCause) {
    struct Case {
        std::vector<std::string> failing;
        std::vector<std::string> warnings;
    };
    // The summary runs just the CPU, memory, board and disk queries, in that order, whatever
    // fails. It writes one warning with fixed text and no error detail for each of those that
    // fails. GPU, network and sound failures log nothing because those queries never run.
    for (const Case& c : {
             Case{{}, {}},
             Case{{"Win32_VideoController", "Win32_NetworkAdapter", "sounddev"}, {}},
             Case{{"cpu", "memorychip", "baseboard", "diskdrive"},
                  {"无法获取CPU信息", "无法获取内存信息", "无法获取主板信息", "无法获取硬盘信息"}},
             Case{{"baseboard"}, {"无法获取主板信息"}},
         }) {
        auto& logger = fresh_recording_logger();
        ScriptedRunner runner;
        runner.otherwise(FakeWmic{c.failing});
        WmicHardwareSource source(runner, nullptr);
        log_hardware_summary(source);
        EXPECT_THAT(argvs(runner), ElementsAre(cpu_argv, memory_argv, board_argv, disk_argv));
        std::vector<LoggedRecord> expected;
        for (const std::string& warning : c.warnings) {
            expected.push_back({log::Level::Warn, "qorv_client_lib::hardware", warning});
        }
        EXPECT_EQ(logger.records(), expected);
    }
}

TEST(LogHardwareSummary, AnEmptyMemoryListCountsAsFailed) {
    auto& logger = fresh_recording_logger();
    ScriptedRunner runner;
    // The memory query exits 0, but its only stick has no manufacturer, so the list is empty and
    // the summary warns as for a failed query. Every other query is answered by FakeWmic.
    runner.otherwise([](const RecordedRun& run) -> platform::RunResult {
        if (run.arguments[0] == "memorychip") {
            return exited(0, "Capacity=1024\r\r\n");  // a stick without a manufacturer
        }
        return FakeWmic{}(run);
    });
    WmicHardwareSource source(runner, nullptr);
    log_hardware_summary(source);
    EXPECT_THAT(logger.records(),
                ElementsAre(LoggedRecord{log::Level::Warn, "qorv_client_lib::hardware",
                                         "无法获取内存信息"}));
}

}  // namespace
}  // namespace veltra::hardware
