#pragma once
// The whole inventory (`get_static_hardware_info`) and its lines in the
// system-information log.

#include <expected>
#include <string>

#include "hardware/hardware_info.hpp"
#include "hardware/hardware_source.hpp"

namespace veltra::hardware {

// Every query once, in order. Only a failed CPU or disk query fails the
// whole (with that query's error text); a failed mainboard query gives a null
// `motherboard`.
std::expected<HardwareInfo, std::string> get_static_hardware_info(HardwareSource& source);

// Runs the CPU, memory, mainboard and disk queries and writes one warning
// (target qorv_client_lib::hardware, no cause) for each that fails or, for
// memory, finds nothing. Writes nothing when all answer.
void log_hardware_summary(HardwareSource& source);

}  // namespace veltra::hardware
