#pragma once
// Hardware facts from Windows' `wmic`, seven queries in "/value" form, plus
// the physical core count. Written against the process-runner port, so the
// same code runs (with a scripted runner) in the Linux tests.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hardware/hardware_source.hpp"
#include "platform/process_runner.hpp"

namespace veltra::hardware {

struct WmicQuery {
    std::vector<std::string> arguments;
    std::string label;  // what the error texts say was being done
};

const WmicQuery& cpu_query();
const WmicQuery& gpu_query();
const WmicQuery& memory_query();
const WmicQuery& motherboard_query();
const WmicQuery& network_query();
const WmicQuery& sound_query();
const WmicQuery& disk_query();

// wmic's output as text: UTF-8 with invalid bytes replaced, or UTF-16LE when
// it begins with that byte-order mark or holds NUL bytes (wmic writes UTF-16
// in some settings, and no UTF-8 text holds NUL).
std::string wmic_output_text(std::string_view bytes);

// Runs `wmic` hidden and waits: its standard output, or
// "执行 wmic <label> 失败: <cause>" when it cannot run, or
// "wmic <label> 返回错误: <standard error>" when it ends with another code than 0.
std::expected<std::string, std::string> run_wmic(platform::ProcessRunner& runner,
                                                 const WmicQuery& query);

class WmicHardwareSource final : public HardwareSource {
  public:
    using CoreCount = std::function<std::uint64_t()>;

    WmicHardwareSource(platform::ProcessRunner& runner, CoreCount core_count);

    std::expected<CpuInfo, std::string> get_cpu_info() override;
    std::vector<GpuInfo> get_gpu_info() override;
    std::vector<MemoryStick> get_memory_sticks() override;
    std::expected<Motherboard, std::string> get_motherboard_info() override;
    std::vector<NetworkAdapter> get_network_adapters() override;
    std::vector<SoundDevice> get_sound_devices() override;
    std::expected<std::vector<PhysicalDisk>, std::string> get_physical_disks() override;

  private:
    platform::ProcessRunner& runner_;
    CoreCount core_count_;
};

}  // namespace veltra::hardware
