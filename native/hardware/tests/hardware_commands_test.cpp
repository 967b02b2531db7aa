// `get_static_hardware_info` as the dispatcher answers it.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "commands/dispatcher.hpp"
#include "commands/task_runner.hpp"
#include "hardware/hardware_commands.hpp"
#include "testing/call_command.hpp"

namespace veltra::hardware {
namespace {

// Answers fixed facts; the CPU and disk answers can be made to fail.
struct FixedSource final : HardwareSource {
    // Quotes in the name test escaping, and the unset manufacturer must show as null in the
    // answer.
    std::expected<CpuInfo, std::string> cpu = CpuInfo{"Chip \"X\"", 6, std::nullopt, "ID"};
    // The motherboard starts as a failure, which the answer carries as null while the call as a
    // whole still succeeds.
    std::expected<Motherboard, std::string> board = std::unexpected(std::string("none"));
    std::expected<std::vector<PhysicalDisk>, std::string> disks =
        std::vector<PhysicalDisk>{{"Disk", "Maker", "S", 1024, true}};

    std::expected<CpuInfo, std::string> get_cpu_info() override { return cpu; }
    // The non-ASCII name is expected back as it is, not as escape sequences.
    std::vector<GpuInfo> get_gpu_info() override { return {{"未知设备", "", std::nullopt, "1.0"}}; }
    std::vector<MemoryStick> get_memory_sticks() override { return {{"M", 16, 3200, "A1", 64}}; }
    std::expected<Motherboard, std::string> get_motherboard_info() override { return board; }
    std::vector<NetworkAdapter> get_network_adapters() override {
        return {{"Nic", "Maker", "AA:BB", "Connected"}};
    }
    std::vector<SoundDevice> get_sound_devices() override { return {}; }
    std::expected<std::vector<PhysicalDisk>, std::string> get_physical_disks() override {
        return disks;
    }
};

class HardwareCommands : public ::testing::Test {
  protected:
    // The registered command sees later changes to source_, and the motherboard check after the
    // first call relies on that.
    HardwareCommands() { register_hardware_commands(dispatcher_, source_); }

    commands::CommandAnswer call() {
        return commands::testing::call_sync_command(dispatcher_, "get_static_hardware_info");
    }

    commands::TaskRunner runner_{1, 1};
    commands::CommandDispatcher dispatcher_{runner_};
    FixedSource source_;
};

TEST_F(HardwareCommands, AnswersTheRecordsInOrderWithSnakeCaseKeys) {
    // The expected text fixes the key order and the snake_case names of every record, with null
    // for the missing manufacturer and for the failed motherboard.
    EXPECT_EQ(
        call().value(),
        R"({"cpu":{"name":"Chip \"X\"","cores":6,"manufacturer":null,"serial_number":"ID"},)"
        R"("gpu":[{"name":"未知设备","vendor":"","manufacturer":null,"driver_version":"1.0"}],)"
        R"("memory_sticks":[{"manufacturer":"M","size_gb":16,"frequency_mhz":3200,"slot":"A1","data_width":64}],)"
        R"("motherboard":null,)"
        R"("network_adapters":[{"name":"Nic","manufacturer":"Maker","mac_address":"AA:BB","status":"Connected"}],)"
        R"("sound_devices":[],)"
        R"("physical_disks":[{"name":"Disk","manufacturer":"Maker","serial_number":"S","size_gb":1024,"is_boot_disk":true}]})");
    // Once the motherboard query succeeds, it appears as an object instead of null.
    source_.board = Motherboard{"Maker", "Board"};
    EXPECT_NE(call().value().find(R"("motherboard":{"manufacturer":"Maker","product":"Board"})"),
              std::string::npos);
}

TEST_F(HardwareCommands, FailsWithTheQuerysErrorText) {
    source_.disks = std::unexpected(std::string("wmic 获取硬盘信息 返回错误: x"));
    EXPECT_EQ(call().error(), "wmic 获取硬盘信息 返回错误: x");
    // With both the disk query and the CPU query failing, the answer carries the CPU's text.
    source_.cpu = std::unexpected(std::string("执行 wmic 获取CPU信息 失败: y"));
    EXPECT_EQ(call().error(), "执行 wmic 获取CPU信息 失败: y");
}

}  // namespace
}  // namespace veltra::hardware
