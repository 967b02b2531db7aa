#include "gif_parser/stb_guard.hpp"

#include <climits>
#include <cstddef>

#include <fmt/format.h>

namespace veltra::gif_parser {
namespace {

// Reads the bytes as the decoder does: past the end every read gives 0.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool at_end() const { return position_ >= bytes_.size(); }
    std::uint8_t next() { return at_end() ? 0 : bytes_[position_++]; }
    unsigned next16() {
        const unsigned high = next();
        return high << 8 | next();
    }
    void skip(std::size_t count) { position_ += count; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

constexpr std::size_t MAX_HUFFMAN_CODES = 256;

// A DHT segment as the decoder reads it: table after table until its length is
// used up, each table's 16 counts read even when they run past the segment.
std::optional<std::string> huffman_hazard(Reader& reader) {
    long remaining = static_cast<long>(reader.next16()) - 2;
    while (remaining > 0) {
        const std::uint8_t kind = reader.next();
        if ((kind >> 4) > 1 || (kind & 15) > 3) {
            return std::nullopt;  // refused by the decoder itself
        }
        std::size_t codes = 0;
        for (int length = 0; length < 16; ++length) {
            codes += reader.next();
        }
        if (codes > MAX_HUFFMAN_CODES) {
            return fmt::format("a JPEG Huffman table lists {} codes, more than {}", codes,
                               MAX_HUFFMAN_CODES);
        }
        reader.skip(codes);
        remaining -= static_cast<long>(17 + codes);
    }
    return std::nullopt;
}

bool is_segment_without_length(std::uint8_t marker) {
    return marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
}

// Every Huffman table that the decoder could build: segments with a length are
// stepped over, and between them (entropy-coded data, stray bytes) each marker
// is looked for as the decoder would find it.
std::optional<std::string> jpeg_hazard(std::span<const std::uint8_t> bytes) {
    Reader reader(bytes);
    if (reader.next() != 0xFF) {
        return std::nullopt;
    }
    std::uint8_t marker = reader.next();
    while (marker == 0xFF) {
        marker = reader.next();
    }
    if (marker != 0xD8) {
        return std::nullopt;  // no JPEG: the decoder does not read on
    }
    while (!reader.at_end()) {
        if (reader.next() != 0xFF) {
            continue;
        }
        marker = reader.next();
        while (marker == 0xFF && !reader.at_end()) {
            marker = reader.next();
        }
        if (marker == 0xD9) {
            return std::nullopt;
        }
        if (marker == 0xC4) {
            if (auto hazard = huffman_hazard(reader)) {
                return hazard;
            }
        } else if (!is_segment_without_length(marker)) {
            const unsigned length = reader.next16();
            reader.skip(length >= 2 ? length - 2 : 0);
        }
    }
    return std::nullopt;
}

bool is_pnm_space(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// White space and comments before a header number, as the decoder skips them.
void skip_pnm_space(Reader& reader, std::uint8_t& c) {
    for (;;) {
        while (!reader.at_end() && is_pnm_space(c)) {
            c = reader.next();
        }
        if (reader.at_end() || c != '#') {
            return;
        }
        while (!reader.at_end() && c != '\n' && c != '\r') {
            c = reader.next();
        }
    }
}

// The width, height and largest sample of a binary PNM header must each fit an int.
std::optional<std::string> pnm_hazard(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) {
        return std::nullopt;
    }
    Reader reader(bytes.subspan(2));
    std::uint8_t c = reader.next();
    for (const char* field : {"width", "height", "largest sample value"}) {
        skip_pnm_space(reader, c);
        long long value = 0;
        while (!reader.at_end() && c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            if (value > INT_MAX) {
                return fmt::format("the PNM header's {} is larger than {}", field, INT_MAX);
            }
            c = reader.next();
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> stb_input_hazard(std::span<const std::uint8_t> bytes) {
    if (auto hazard = jpeg_hazard(bytes)) {
        return hazard;
    }
    return pnm_hazard(bytes);
}

}  // namespace veltra::gif_parser
