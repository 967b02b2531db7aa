#pragma once
// What each fuzz target defines: one run of the code under test on `data`.
// Any sanitizer report ends the process; the driver keeps the input.

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
