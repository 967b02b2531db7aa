/*
 * Gives gtest readable printers for Sensor and MemoryLoad, which gtest finds by argument lookup in
 * their namespace. An optional reading prints as its number or as null, and the four memory
 * readings print space-separated.
 */
#pragma once
// Readable gtest output for readings.

#include <ostream>

#include "companion/metrics.hpp"

namespace veltra::companion {

inline void print_value(const std::optional<double>& value, std::ostream* out) {
    if (value) {
        *out << *value;
    } else {
        *out << "null";
    }
}

inline void PrintTo(const Sensor& sensor, std::ostream* out) {
    *out << '{' << sensor.name << ": ";
    print_value(sensor.value, out);
    *out << '}';
}

inline void PrintTo(const MemoryLoad& load, std::ostream* out) {
    *out << '{' << load.name << ": ";
    for (const auto* part : {&load.value, &load.total, &load.used, &load.free}) {
        print_value(*part, out);
        *out << ' ';
    }
    *out << '}';
}

}  // namespace veltra::companion
