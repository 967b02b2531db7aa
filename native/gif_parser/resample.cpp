/*
 * Resizes pictures with a separable Lanczos-3 filter and turns them into RGB grids. tap_span fixes
 * which input positions each output position reads. pass_weights turns those spans into normalised
 * weights, and resize_work counts multiply-adds over the very same spans, so the refusal bound
 * matches the real cost. resize_both_passes applies the vertical weights, then the horizontal
 * ones, one output row at a time. It rounds only at the end, through to_sample. pixels_of then
 * reduces any sample type to 8-bit RGB.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "gif_parser/lanczos.hpp"
#include "gif_parser/picture.hpp"

namespace veltra::gif_parser {
namespace {

float sinc(float x) {
    // The limit of sin(πx)/(πx) as x approaches 0 is 1; returning it avoids dividing zero by zero.
    if (x == 0.0f) {
        return 1.0f;
    }
    const float angle = x * std::numbers::pi_v<float>;
    return std::sin(angle) / angle;
}

float lanczos3(float x) {
    // Zero beyond three lobes, so the taps at the edges of a span can carry zero weight.
    return std::abs(x) < 3.0f ? sinc(x) * sinc(x / 3.0f) : 0.0f;
}

}  // namespace

namespace {

// The input positions first .. last - 1 that output `position` reads.
struct TapSpan {
    float centre;
    long long first;
    long long last;
};

TapSpan tap_span(std::uint32_t input, std::uint32_t output, std::uint32_t position) {
    // When downscaling, the support widens by the ratio. For 80 inputs to 40 outputs, position 0
    // has centre 1 and support 6, and its span clamps to inputs 0..6 (7 taps).
    const float ratio = static_cast<float>(input) / static_cast<float>(output);
    const float support = 3.0f * std::max(ratio, 1.0f);
    const auto last_index = static_cast<long long>(input) - 1;
    const float centre = (static_cast<float>(position) + 0.5f) * ratio;
    const long long first =
        std::clamp(static_cast<long long>(std::floor(centre - support)), 0LL, last_index);
    const long long last =
        std::clamp(static_cast<long long>(std::ceil(centre + support)), first + 1, last_index + 1);
    return {centre, first, last};
}

// Uses the same spans as pass_weights, so this count equals the number of weights that
// pass_weights will produce.
std::uint64_t tap_total(std::uint32_t input, std::uint32_t output) {
    std::uint64_t total = 0;
    for (std::uint32_t position = 0; position < output; ++position) {
        const TapSpan span = tap_span(input, output, position);
        total += static_cast<std::uint64_t>(span.last - span.first);
    }
    return total;
}

}  // namespace

std::uint64_t resize_work(std::uint32_t source_width, std::uint32_t source_height,
                          std::uint32_t channels, std::uint32_t width, std::uint32_t height) {
    const bool copied = source_width == width && source_height == height;
    // Returns 0 for the same cases that resample_to_size answers without filtering.
    if (copied || source_width == 0 || source_height == 0 || width == 0 || height == 0) {
        return 0;
    }
    // Matches the loops in resize_both_passes: each output row reads its vertical taps across all
    // source_width columns, then each output pixel reads its horizontal taps, all multiplied by
    // the channel count.
    return (tap_total(source_height, height) * source_width +
            std::uint64_t{height} * tap_total(source_width, width)) *
           channels;
}

PassWeights pass_weights(std::uint32_t input, std::uint32_t output) {
    const float ratio = static_cast<float>(input) / static_cast<float>(output);
    const float scale = std::max(ratio, 1.0f);
    PassWeights pass;
    pass.taps.reserve(output);
    for (std::uint32_t position = 0; position < output; ++position) {
        const auto [centre, first, last] = tap_span(input, output, position);
        const std::size_t offset = pass.weights.size();
        float sum = 0.0f;
        for (long long tap = first; tap < last; ++tap) {
            // `tap + 0.5` is the input sample's centre; for position 0 at ratio 2, tap 0 is at
            // distance -0.5 / 2 = -0.25.
            const float weight = lanczos3((static_cast<float>(tap) - centre + 0.5f) / scale);
            pass.weights.push_back(weight);
            sum += weight;
        }
        // Dividing by the sum makes each position's weights add up to 1, so a flat input stays
        // flat. A zero sum leaves the weights unchanged.
        if (sum != 0.0f) {
            for (std::size_t i = offset; i < pass.weights.size(); ++i) {
                pass.weights[i] /= sum;
            }
        }
        pass.taps.push_back(
            Taps{static_cast<std::size_t>(first), static_cast<std::size_t>(last - first), offset});
    }
    return pass;
}

namespace {

// Back to the sample format: clamped to its range, integers rounded halves up.
template <class Sample>
Sample to_sample(float value);

template <>
std::uint8_t to_sample<std::uint8_t>(float value) {
    return to_byte_sample(value);
}

template <>
std::uint16_t to_sample<std::uint16_t>(float value) {
    const float clamped = value >= 0.0f ? std::min(value, 65535.0f) : 0.0f;
    // Rounds halves up after clamping, e.g. 1.5 gives 2 and a negative value gives 0.
    return static_cast<std::uint16_t>(std::floor(clamped + 0.5f));
}

template <>
float to_sample<float>(float value) {
    // Any NaN fails the comparison and gives 0.
    return value >= 0.0f ? std::min(value, 1.0f) : 0.0f;
}

// Source rows to `height` rows, then columns to `width`, one output row at a
// time: the vertical pass's row stays unrounded (neither rounded nor clamped)
// until the horizontal pass has used it, so only one row of floats is held.
template <class Sample>
BasicPicture<Sample> resize_both_passes(const BasicPicture<Sample>& source, std::uint32_t width,
                                        std::uint32_t height) {
    // Both tables are built once per resize and reused for every row and column.
    const PassWeights vertical = pass_weights(source.height, height);
    const PassWeights horizontal = pass_weights(source.width, width);
    const std::uint32_t channels = source.channels;
    const std::size_t row_length = std::size_t{source.width} * channels;
    BasicPicture<Sample> out{width, height, channels, {}};
    out.samples.resize(out.pixel_count() * channels);
    std::vector<float> row_values(row_length);
    std::vector<float> sums(channels);
    for (std::uint32_t row = 0; row < height; ++row) {
        const Taps& rows = vertical.taps[row];
        // Each output row sums from zero, because the buffer still holds the previous row's
        // values.
        std::fill(row_values.begin(), row_values.end(), 0.0f);
        for (std::size_t tap = 0; tap < rows.count; ++tap) {
            const float weight = vertical.weights[rows.offset + tap];
            const Sample* input = source.samples.data() + (rows.first + tap) * row_length;
            for (std::size_t i = 0; i < row_length; ++i) {
                row_values[i] += weight * static_cast<float>(input[i]);
            }
        }
        for (std::uint32_t column = 0; column < width; ++column) {
            const Taps& columns = horizontal.taps[column];
            std::fill(sums.begin(), sums.end(), 0.0f);
            for (std::size_t tap = 0; tap < columns.count; ++tap) {
                const float weight = horizontal.weights[columns.offset + tap];
                // row_values keeps the source's layout, so input column c starts at c × channels.
                const float* pixel = row_values.data() + (columns.first + tap) * channels;
                for (std::uint32_t channel = 0; channel < channels; ++channel) {
                    sums[channel] += weight * pixel[channel];
                }
            }
            Sample* target = out.samples.data() + (std::size_t{row} * width + column) * channels;
            for (std::uint32_t channel = 0; channel < channels; ++channel) {
                target[channel] = to_sample<Sample>(sums[channel]);
            }
        }
    }
    return out;
}

template <class Sample>
std::uint8_t to_byte(Sample sample);

template <>
std::uint8_t to_byte<std::uint8_t>(std::uint8_t sample) {
    return sample;
}

template <>
std::uint8_t to_byte<std::uint16_t>(std::uint16_t sample) {
    // Maps 0..65535 onto 0..255 with rounding: 65535 gives 255 and 257 gives 1.
    return static_cast<std::uint8_t>((unsigned{sample} + 128u) / 257u);
}

template <>
std::uint8_t to_byte<float>(float sample) {
    const float clamped = sample >= 0.0f ? std::min(sample, 1.0f) : 0.0f;
    // Clamped to 0..1 and scaled, so 0.5 becomes lround(127.5) = 128.
    return static_cast<std::uint8_t>(std::lround(clamped * 255.0f));
}

template <class Sample>
ColourGrid pixels_of(const BasicPicture<Sample>& picture) {
    ColourGrid grid;
    grid.reserve(picture.pixel_count());
    const std::uint32_t channels = picture.channels;
    for (std::size_t pixel = 0; pixel < picture.pixel_count(); ++pixel) {
        const Sample* samples = picture.samples.data() + pixel * channels;
        // With three or more channels, the first three are the colour and any fourth (alpha) is
        // ignored. With one or two channels, the first is grey. With no channels, the pixel is
        // black.
        if (channels >= 3) {
            grid.push_back({to_byte(samples[0]), to_byte(samples[1]), to_byte(samples[2])});
        } else if (channels >= 1) {
            const std::uint8_t grey = to_byte(samples[0]);
            grid.push_back({grey, grey, grey});
        } else {
            grid.push_back({0, 0, 0});
        }
    }
    return grid;
}

}  // namespace

template <class Sample>
BasicPicture<Sample> resample_to_size(const BasicPicture<Sample>& source, std::uint32_t width,
                                      std::uint32_t height) {
    if (source.width == width && source.height == height) {
        // A picture that already has the target size is copied unchanged, without being filtered.
        return source;
    }
    BasicPicture<Sample> out{width, height, source.channels, {}};
    if (source.pixel_count() == 0 || width == 0 || height == 0) {
        // With no source pixels or a zero-sized target, the result is zero-filled; a zero width or
        // height leaves it empty.
        out.samples.assign(out.pixel_count() * out.channels, Sample{});
        return out;
    }
    return resize_both_passes(source, width, height);
}

// The template is defined only in this file, so each of the three sample types is instantiated
// here for other files to link against.
template Picture8 resample_to_size(const Picture8&, std::uint32_t, std::uint32_t);
template Picture16 resample_to_size(const Picture16&, std::uint32_t, std::uint32_t);
template PictureF resample_to_size(const PictureF&, std::uint32_t, std::uint32_t);

Picture resample_to_size(const Picture& source, std::uint32_t width, std::uint32_t height) {
    return std::visit(
        [&](const auto& picture) -> Picture { return resample_to_size(picture, width, height); },
        source);
}

ColourGrid picture_to_pixels(const Picture& picture) {
    return std::visit([](const auto& typed) { return pixels_of(typed); }, picture);
}

ColourGrid picture_to_pixels(const Picture8& picture) {
    return pixels_of(picture);
}

}  // namespace veltra::gif_parser
