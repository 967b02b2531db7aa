/*
 * Decodes strict base64: the length must be a multiple of four, at most two "=" may end it, every
 * other symbol must be in the alphabet, and the bits left over after the last whole byte must be
 * zero. A compile-time table gives each byte its 6-bit value, padding_of counts the trailing "=",
 * and decode_base64 shifts six bits per symbol into an accumulator, taking out a byte whenever
 * eight or more have gathered. Each error names the first fault and its offset; an empty text
 * decodes to no bytes.
 */
#include "gif_parser/base64.hpp"

#include <array>
#include <cstddef>

#include <fmt/format.h>

namespace veltra::gif_parser {
namespace {

// Marks every byte outside the alphabet; real symbol values run from 0 to 63, so 0xFF cannot clash
// with one. An "=" before the padding also maps here and is reported as an invalid symbol.
constexpr std::uint8_t not_a_symbol = 0xFF;

constexpr std::array<std::uint8_t, 256> make_symbol_values() {
    std::array<std::uint8_t, 256> values{};
    values.fill(not_a_symbol);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return values;
}

constexpr std::array<std::uint8_t, 256> symbol_values = make_symbol_values();

// Printable ASCII other than space is quoted as itself; space, control bytes and bytes of 0x7F and
// up are shown in hex.
std::string describe_symbol(unsigned char symbol) {
    if (symbol >= 0x21 && symbol < 0x7F) {
        return fmt::format("'{}'", static_cast<char>(symbol));
    }
    return fmt::format("byte 0x{:02X}", symbol);
}

// Number of "=" at the end of the last quantum (0, 1 or 2), or an error.
std::expected<std::size_t, std::string> padding_of(std::string_view text) {
    std::size_t padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    // Three or more: "A===" gives 3, and an all-"=" text such as "====" gives 4.
    if (padding > 2) {
        return std::unexpected(
            fmt::format("invalid padding: {} '=' at offset {}", padding, text.size() - padding));
    }
    return padding;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::unexpected(fmt::format(
            "invalid length {}: canonical base64 comes in groups of 4 symbols (padding with '=')",
            text.size()));
    }
    const auto padding = padding_of(text);
    if (!padding) {
        return std::unexpected(padding.error());
    }
    // Example: "TWE=" has padding 1, so 3 symbols carry 18 bits, enough for two bytes with 2 bits
    // left over.
    const std::size_t symbols = text.size() - *padding;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(symbols * 3 / 4);
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (std::size_t offset = 0; offset < symbols; ++offset) {
        const auto symbol = static_cast<unsigned char>(text[offset]);
        const std::uint8_t value = symbol_values[symbol];
        if (value == not_a_symbol) {
            return std::unexpected(
                fmt::format("invalid symbol {} at offset {}", describe_symbol(symbol), offset));
        }
        bits = (bits << 6) | value;
        bit_count += 6;
        // After each byte is taken out, fewer than 8 bits stay, so the accumulator never holds
        // more than 13.
        if (bit_count >= 8) {
            bit_count -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> bit_count));
            bits &= (1u << bit_count) - 1;
        }
    }
    // Example: in "TWF=" the 'F' leaves the bits 01 over, which is rejected, while "TWE=" leaves
    // 00 and decodes.
    if (bits != 0) {
        return std::unexpected(fmt::format(
            "invalid last symbol {} at offset {}: its unused bits are not zero",
            describe_symbol(static_cast<unsigned char>(text[symbols - 1])), symbols - 1));
    }
    return bytes;
}

}  // namespace veltra::gif_parser
