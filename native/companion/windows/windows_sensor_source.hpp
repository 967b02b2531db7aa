#pragma once
// Readings that Win32 gives without a kernel driver: processor time
// (GetSystemTimes), memory (GlobalMemoryStatusEx), the processor's name and
// nominal clock, the board's name (registry) and the display adapter's name.
// Temperatures, fans and power need a driver: they stay null.

#include <optional>
#include <string>
#include <vector>

#include "companion/sensor_source.hpp"

namespace veltra::companion {

class WindowsSensorSource final : public SensorSource {
  public:
    WindowsSensorSource();

    Metrics sample(SampleTime now) override;

  private:
    std::optional<CpuTimes> previous_times_;
    std::string cpu_name_;
    std::vector<std::optional<double>> nominal_mhz_;  // per logical processor
    std::string board_name_;
    std::string gpu_name_;
};

}  // namespace veltra::companion
