#pragma once
// Test failures show hardware records as their JSON form.

#include <ostream>
#include <string_view>

#include "commands/encode.hpp"
#include "hardware/hardware_info.hpp"

namespace veltra::hardware {

template <class Record>
requires requires(const Record& record) {
    record.visit_fields([](std::string_view, const auto&) {});
}
void PrintTo(const Record& record, std::ostream* out) {
    *out << commands::encode(record);
}

}  // namespace veltra::hardware
