/*
 * Pure helpers shared by the sensor sources: two counter readings become a percent load or watts,
 * with wrap and reset handling, and sizes, rounding and processor names are put into their
 * displayed form.
 */
#include "companion/sensor_math.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace veltra::companion {

std::optional<double> load_between(const CpuTimes& before, const CpuTimes& after) {
    // An unchanged total is also refused here, which keeps the division below from dividing by
    // zero.
    if (after.total <= before.total || after.busy < before.busy) {
        return std::nullopt;
    }
    const auto total = static_cast<double>(after.total - before.total);
    const auto busy = static_cast<double>(after.busy - before.busy);
    // For example 30 busy units out of 120 give 25.0; the clamp bounds the result to 0 to 100
    // should busy grow faster than total.
    return rounded(std::clamp(busy / total * 100.0, 0.0, 100.0), 2);
}

std::optional<double> power_between(const EnergyReading& before, const EnergyReading& after,
                                    std::optional<std::uint64_t> range) {
    const std::chrono::duration<double> elapsed = after.at - before.at;
    if (elapsed.count() <= 0.0) {
        return std::nullopt;
    }
    std::uint64_t used = 0;
    if (after.microjoules >= before.microjoules) {
        used = after.microjoules - before.microjoules;
    } else if (range && *range > before.microjoules) {
        used = (*range - before.microjoules) + after.microjoules;
    } else {
        return std::nullopt;
    }
    return rounded(static_cast<double>(used) / 1e6 / elapsed.count(), 2);
}

double rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // For example rounded(12.3456, 2): 1234.56 rounds to 1235, giving 12.35.
    return std::round(value * scale) / scale;
}

double gigabytes_from_kib(std::uint64_t kib) {
    // For example 8,388,608 KiB give 8.0.
    return rounded(static_cast<double>(kib) / (1024.0 * 1024.0), 2);
}

double gigabytes_from_bytes(std::uint64_t bytes) {
    return rounded(static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0), 2);
}

std::string processor_display_name(std::string name) {
    for (const std::string_view mark : {"(R)", "(TM)", "\u00ae", "\u2122"}) {
        // The search resumes at the erase point, so "Intel(R) Core(TM) i7" becomes "Intel Core
        // i7"; spaces inside are not collapsed.
        for (auto at = name.find(mark); at != std::string::npos; at = name.find(mark, at)) {
            name.erase(at, mark.size());
        }
    }
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = name.find_first_not_of(blanks);
    // An empty or all-blank name becomes empty.
    if (first == std::string::npos) {
        return {};
    }
    return name.substr(first, name.find_last_not_of(blanks) - first + 1);
}

}  // namespace veltra::companion
