// `parse_image` on encoded data (a data URL), as the page sends it: the
// picture recognised by its signature, bounded, decoded and resized to the lamp.
#include <string>

#include "fuzz/fuzz_target.hpp"
#include "gif_parser/gif_parser.hpp"

namespace {

std::string base64_of(const std::uint8_t* data, std::size_t size) {
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t left = size - i;
        const std::uint32_t group = std::uint32_t{data[i]} << 16 |
                                    (left > 1 ? std::uint32_t{data[i + 1]} << 8 : 0) |
                                    (left > 2 ? std::uint32_t{data[i + 2]} : 0);
        out.push_back(alphabet[group >> 18 & 63]);
        out.push_back(alphabet[group >> 12 & 63]);
        out.push_back(left > 1 ? alphabet[group >> 6 & 63] : '=');
        out.push_back(left > 2 ? alphabet[group & 63] : '=');
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto pixels = veltra::gif_parser::parse_image(
        "data:image/png;base64," + base64_of(data, size), std::nullopt, std::nullopt);
    if (pixels && pixels->size() != 320) {
        __builtin_trap();
    }
    return 0;
}
