#pragma once
// Readings from the Linux kernel's files below a root folder ("/" on a real
// system, a fixture tree in tests): /proc/stat, /proc/meminfo, /proc/cpuinfo,
// cpufreq, hwmon, the RAPL power-capping zones, DRM cards and DMI.

#include <filesystem>
#include <map>
#include <string>

#include "companion/linux/hwmon.hpp"
#include "companion/sensor_source.hpp"

namespace veltra::companion {

class LinuxSensorSource final : public SensorSource {
  public:
    explicit LinuxSensorSource(std::filesystem::path root);

    Metrics sample(SampleTime now) override;

  private:
    CpuEntry read_cpu(SampleTime now);
    std::vector<Sensor> read_processor_loads();
    std::vector<Sensor> read_package_powers(SampleTime now);
    std::vector<GpuEntry> read_gpus(const std::vector<hwmon::Chip>& chips);
    std::string gpu_name(const std::filesystem::path& device);

    std::filesystem::path root_;
    // A counter as last read, and what was measured up to it.
    template <typename Counter>
    struct CounterSample {
        Counter counter;
        std::optional<double> reading;
    };

    std::map<std::string, CounterSample<CpuTimes>> previous_times_;        // by /proc/stat label
    std::map<std::string, CounterSample<EnergyReading>> previous_energy_;  // by power zone
    std::map<std::string, std::string> gpu_names_;                         // by PCI device folder
};

}  // namespace veltra::companion
