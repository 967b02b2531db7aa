#pragma once
// Where the readings come from: one adapter per platform.

#include <memory>

#include "companion/metrics.hpp"
#include "companion/sensor_math.hpp"

namespace veltra::companion {

class SensorSource {
  public:
    virtual ~SensorSource() = default;

    // Reads every sensor once. Readings that need two samples (loads, power)
    // compare with the previous call and are empty on the first one.
    virtual Metrics sample(SampleTime now) = 0;
};

// The adapter of the platform the program was built for. On Linux it reads
// below the folder that VELTRAMONDE_SENSOR_ROOT names, "/" when unset.
std::unique_ptr<SensorSource> make_system_sensor_source();

}  // namespace veltra::companion
