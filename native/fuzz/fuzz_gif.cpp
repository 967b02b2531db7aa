// The GIF frame pipeline at the lamp's size and, from a byte of the input, at
// other small sizes.
#include "fuzz/fuzz_target.hpp"
#include "gif_parser/gif_decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltra::gif_parser;
    const std::span<const std::uint8_t> bytes(data, size);
    MemoryGifSource lamp(bytes);
    (void)decode_gif_frames(lamp, DEFAULT_MATRIX_WIDTH, DEFAULT_MATRIX_HEIGHT);
    if (size > 0) {
        MemoryGifSource other(bytes);
        const std::uint32_t width = data[size - 1] % 13u;
        const std::uint32_t height = data[size - 1] / 13u % 7u;
        (void)decode_gif_frames(other, width, height);
    }
    return 0;
}
