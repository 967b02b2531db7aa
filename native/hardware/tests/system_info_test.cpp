// The system-information log: only problems, each as one warning.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hardware/system_info.hpp"
#include "testing/recording_logger.hpp"

namespace veltra::hardware {
namespace {

using platform::testing::fresh_recording_logger;
using platform::testing::LoggedRecord;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A PC whose queries answer or fail as the test says, counting the queries.
struct FakePc final : HardwareSource {
    // Each flag makes one of the four queries the log checks fail.
    bool cpu_ok = true, memory_ok = true, board_ok = true, disks_ok = true;
    // Names of the queries in the order they were called.
    std::vector<std::string> asked;

    std::expected<CpuInfo, std::string> get_cpu_info() override {
        asked.push_back("cpu");
        // A default record is enough, because only success or failure matters to the log.
        return cpu_ok ? std::expected<CpuInfo, std::string>(CpuInfo{})
                      : std::unexpected(std::string("no"));
    }
    std::vector<GpuInfo> get_gpu_info() override {
        asked.push_back("gpu");
        return {};
    }
    std::vector<MemoryStick> get_memory_sticks() override {
        asked.push_back("memory");
        // An empty list stands for a failed memory query.
        return memory_ok ? std::vector<MemoryStick>{MemoryStick{"M", 8, 1, "A", 64}}
                         : std::vector<MemoryStick>{};
    }
    std::expected<Motherboard, std::string> get_motherboard_info() override {
        asked.push_back("board");
        return board_ok ? std::expected<Motherboard, std::string>(Motherboard{"M", "P"})
                        : std::unexpected(std::string("no"));
    }
    std::vector<NetworkAdapter> get_network_adapters() override {
        asked.push_back("network");
        return {};
    }
    std::vector<SoundDevice> get_sound_devices() override {
        asked.push_back("sound");
        return {};
    }
    std::expected<std::vector<PhysicalDisk>, std::string> get_physical_disks() override {
        asked.push_back("disks");
        return disks_ok ? std::expected<std::vector<PhysicalDisk>, std::string>({})
                        : std::unexpected(std::string("no"));
    }
};

struct FakeDriver final : driver::DriverChore {
    // `checks` counts status checks. Installing is never expected, so that call answers an error.
    bool present = true;
    int checks = 0;
    bool check_pawnio_driver() override {
        ++checks;
        return present;
    }
    std::expected<std::string, std::string> install_pawnio_driver(
        const platform::AppHandle&) override {
        return std::unexpected(std::string("not expected"));
    }
};

LoggedRecord warning(std::string target, std::string message) {
    return {log::Level::Warn, std::move(target), std::move(message)};
}

class SystemInfo : public ::testing::Test {
  protected:
    std::vector<LoggedRecord> log_now() {
        // A fresh logger on each call, so only this run's records are returned.
        auto& logger = fresh_recording_logger();
        // The companion check counts its calls and answers companion_running_.
        log_system_info(SystemInfoSources{pc_, driver_, [this] {
                                              ++companion_checks_;
                                              return companion_running_;
                                          }});
        return logger.records();
    }

    FakePc pc_;
    FakeDriver driver_;
    bool companion_running_ = true;
    int companion_checks_ = 0;
};

TEST_F(SystemInfo, AHealthyPcAddsNoLine) {
    EXPECT_THAT(log_now(), IsEmpty());
    // Only the four queries that can warn are made, in this order; GPU, network and sound are
    // never asked.
    EXPECT_THAT(pc_.asked, ElementsAre("cpu", "memory", "board", "disks"));
    // The driver and the companion are each checked exactly once.
    EXPECT_EQ(driver_.checks, 1);
    EXPECT_EQ(companion_checks_, 1);
}

TEST_F(SystemInfo, EveryProblemIsOneWarningInOrder) {
    pc_.cpu_ok = pc_.memory_ok = pc_.board_ok = pc_.disks_ok = false;
    driver_.present = false;
    companion_running_ = false;
    // Warnings follow the call order: the hardware ones under their target, then the driver, then
    // the companion under the logger target.
    EXPECT_THAT(log_now(), ElementsAre(warning("qorv_client_lib::hardware", "无法获取CPU信息"),
                                       warning("qorv_client_lib::hardware", "无法获取内存信息"),
                                       warning("qorv_client_lib::hardware", "无法获取主板信息"),
                                       warning("qorv_client_lib::hardware", "无法获取硬盘信息"),
                                       warning("qorv_client_lib::driver", "PawnIO驱动: 未安装"),
                                       warning("qorv_client_lib::logger", "硬件监控服务: 未运行")));
}

TEST_F(SystemInfo, ACompanionThatDoesNotRunIsTheOnlyLineOfANormalStart) {
    companion_running_ = false;
    EXPECT_THAT(log_now(), ElementsAre(warning("qorv_client_lib::logger", "硬件监控服务: 未运行")));
}

TEST_F(SystemInfo, AtLevelErrorNoWarningIsWritten) {
    companion_running_ = false;
    driver_.present = false;
    auto& logger = fresh_recording_logger();
    // Raising the threshold to Error drops every warning. It is set back to Info before any check,
    // so later tests log as usual.
    log::set_max_level(log::LevelFilter::Error);
    // This check does not count its calls; only the absence of records is tested.
    log_system_info(SystemInfoSources{pc_, driver_, [this] { return companion_running_; }});
    log::set_max_level(log::LevelFilter::Info);
    EXPECT_THAT(logger.records(), IsEmpty());
}

}  // namespace
}  // namespace veltra::hardware
