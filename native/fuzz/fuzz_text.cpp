// Text of any bytes (valid UTF-8 or not) in the built-in font, at any offset.
#include <string_view>

#include "fuzz/fuzz_target.hpp"
#include "gif_parser/gif_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltra::gif_parser;
    const std::uint32_t offset = size > 0 ? data[0] : 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto pixels = render_text(text, 40, 8, offset);
    if (pixels.size() != 320) {
        __builtin_trap();
    }
    return 0;
}
