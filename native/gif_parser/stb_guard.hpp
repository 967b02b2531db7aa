#pragma once
// Checks that keep data away from faults of the stb_image release that the
// system's picture decoding uses (Debian's 2.27): a JPEG Huffman table with
// more than 256 codes writes past the decoder's tables, and a PNM header number
// beyond the int range overflows while it is read.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace veltra::gif_parser {

// Why `bytes` must not reach the decoder, or nothing when they may.
std::optional<std::string> stb_input_hazard(std::span<const std::uint8_t> bytes);

}  // namespace veltra::gif_parser
