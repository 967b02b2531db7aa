#pragma once
// Standard base64 (RFC 4648 alphabet with "+" and "/"), strict: canonical "="
// padding, no white space or line breaks, unused trailing bits zero.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::gif_parser {

// The decoded bytes, or a description of the first fault in `text`.
std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text);

}  // namespace veltra::gif_parser
