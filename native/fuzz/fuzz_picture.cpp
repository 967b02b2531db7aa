// `parse_image` on encoded data (a data URL), as the page sends it: the
// picture recognised by its signature, bounded, decoded and resized to the lamp.
#include <string>

#include "fuzz/fuzz_target.hpp"
#include "gif_parser/gif_parser.hpp"
#include "gif_parser/tests/picture_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto pixels = veltra::gif_parser::parse_image(
        "data:image/png;base64," + veltra::gif_parser::testing::base64_of({data, data + size}),
        std::nullopt, std::nullopt);
    if (pixels && pixels->size() != 320) {
        __builtin_trap();
    }
    return 0;
}
