// Still-picture decoding, recognised by signature, then the resize to the lamp.
#include "fuzz/fuzz_target.hpp"
#include "gif_parser/image_decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltra::gif_parser;
    const auto picture = decode_picture({data, size});
    if (picture) {
        const auto pixels = picture_to_pixels(resample_to_size(*picture, 40, 8));
        if (pixels.size() != 320) {
            __builtin_trap();
        }
    }
    return 0;
}
