#pragma once
// The weights of one Lanczos-3 pass and the rounding back to samples, shared
// by the whole-picture resize and the frame pipeline's partial updates, so
// that both compute every output sample the same way.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace veltra::gif_parser {

// The taps of one output position: input positions first .. first + count - 1,
// their normalised weights at weights[offset ..].
struct Taps {
    std::size_t first;
    std::size_t count;
    std::size_t offset;

    bool touches(std::size_t begin, std::size_t end) const {
        return first < end && begin < first + count;
    }
};

struct PassWeights {
    std::vector<Taps> taps;  // one per output position
    std::vector<float> weights;
};

// One pass from `input` positions to `output` positions (both non-zero).
PassWeights pass_weights(std::uint32_t input, std::uint32_t output);

// The multiply-adds of a whole resize from source_width × source_height to
// width × height pixels of `channels` samples (0 when nothing is computed).
std::uint64_t resize_work(std::uint32_t source_width, std::uint32_t source_height,
                          std::uint32_t channels, std::uint32_t width, std::uint32_t height);

// Back to the sample format: clamped to its range, integers rounded halves up.
inline std::uint8_t to_byte_sample(float value) {
    const float clamped = value >= 0.0f ? std::min(value, 255.0f) : 0.0f;  // NaN gives 0
    return static_cast<std::uint8_t>(std::floor(clamped + 0.5f));
}

}  // namespace veltra::gif_parser
