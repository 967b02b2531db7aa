// Standard base64 decoding of any text.
#include <string_view>

#include "fuzz/fuzz_target.hpp"
#include "gif_parser/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto decoded =
        veltra::gif_parser::decode_base64({reinterpret_cast<const char*>(data), size});
    if (decoded && decoded->size() > size) {
        __builtin_trap();  // never more bytes than symbols
    }
    return 0;
}
