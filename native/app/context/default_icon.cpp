/*
 * Renders the default window icon procedurally. Each pixel is shaded at its centre from
 * signed-distance shapes, layered in order: a rounded tile with a vertical gradient, a 270-degree
 * ring split into a lit arc and a dim track, then a needle and a hub. Each layer is blended over
 * the one below by its anti-aliased coverage. The tile's coverage becomes alpha, so the corners
 * outside the tile are fully transparent.
 */
#include "app/context/default_icon.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veltra::app {
namespace {

struct Colour {
    float r, g, b;
};

constexpr Colour kTileTop{0.09f, 0.13f, 0.24f};
constexpr Colour kTileBottom{0.03f, 0.05f, 0.11f};
constexpr Colour kRing{0.13f, 0.83f, 0.93f};
constexpr Colour kTrack{0.20f, 0.26f, 0.40f};
constexpr Colour kNeedle{1.0f, 0.62f, 0.16f};

constexpr float kCentre = 128.0f;
constexpr float kTileHalf = 118.0f;
constexpr float kTileCorner = 44.0f;
constexpr float kRingRadius = 78.0f;
constexpr float kRingHalfWidth = 13.0f;
// The dial's gap at the bottom: the ring covers 270 degrees.
constexpr float kRingSweep = 1.5f * std::numbers::pi_v<float>;
constexpr float kRingFilled = 0.68f;  // share of the sweep drawn lit

// Coverage of a shape from its signed distance (negative inside), with one
// pixel of anti-aliasing.
float coverage(float signed_distance) {
    // A distance of -0.5 gives 1, 0 gives 0.5 and 0.5 gives 0, so edges fade over one pixel.
    return std::clamp(0.5f - signed_distance, 0.0f, 1.0f);
}

float rounded_square_distance(float x, float y) {
    // q is the distance beyond an inner square of half size 74, and the corner radius is
    // subtracted at the end. At the centre, q = (-74, -74) gives -118. At (246.5, 128), q = (44.5,
    // -74) gives 0.5, so coverage is 0.
    const float qx = std::abs(x - kCentre) - (kTileHalf - kTileCorner);
    const float qy = std::abs(y - kCentre) - (kTileHalf - kTileCorner);
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - kTileCorner;
}

// Angle along the dial from its start (bottom left), 0 .. 2 pi.
float dial_angle(float dx, float dy) {
    // 0.75 pi is the bottom left because image y grows downward. For the same reason the angle
    // increases clockwise on screen, so the dial runs from the bottom left over the top to the
    // bottom right.
    const float start = 0.75f * std::numbers::pi_v<float>;
    float angle = std::atan2(dy, dx) - start;
    while (angle < 0.0f) {
        angle += 2.0f * std::numbers::pi_v<float>;
    }
    return angle;
}

float segment_distance(float px, float py, float ax, float ay, float bx, float by) {
    const float abx = bx - ax;
    const float aby = by - ay;
    const float t =
        std::clamp(((px - ax) * abx + (py - ay) * aby) / (abx * abx + aby * aby), 0.0f, 1.0f);
    return std::hypot(px - (ax + t * abx), py - (ay + t * aby));
}

Colour mix(Colour under, Colour over, float amount) {
    return {under.r + (over.r - under.r) * amount, under.g + (over.g - under.g) * amount,
            under.b + (over.b - under.b) * amount};
}

struct Pixel {
    Colour colour;
    float alpha;
};

Pixel shade(float x, float y) {
    const float tile = coverage(rounded_square_distance(x, y));
    if (tile <= 0.0f) {
        return {{0.0f, 0.0f, 0.0f}, 0.0f};
    }
    // Vertical gradient from kTileTop at the top row to nearly kTileBottom at the bottom row.
    Colour colour = mix(kTileTop, kTileBottom, y / 255.0f);

    const float dx = x - kCentre;
    const float dy = y - kCentre;
    const float ring = coverage(std::abs(std::hypot(dx, dy) - kRingRadius) - kRingHalfWidth);
    const float angle = dial_angle(dx, dy);
    // Dial angles past 1.5 pi form the bottom gap. The lit arc covers 0.68 x 270 = 183.6 degrees;
    // the rest of the ring is track.
    if (ring > 0.0f && angle <= kRingSweep) {
        colour = mix(colour, angle <= kRingSweep * kRingFilled ? kRing : kTrack, ring);
    }

    // Absolute angle of the end of the lit arc, so the needle points to where the lit part stops.
    const float needle_angle = 0.75f * std::numbers::pi_v<float> + kRingSweep * kRingFilled;
    const float tip_x = kCentre + std::cos(needle_angle) * (kRingRadius - 24.0f);
    const float tip_y = kCentre + std::sin(needle_angle) * (kRingRadius - 24.0f);
    const float needle = coverage(segment_distance(x, y, kCentre, kCentre, tip_x, tip_y) - 7.0f);
    colour = mix(colour, kNeedle, needle);
    // A hub disc of radius 14 over the needle's base.
    colour = mix(colour, kNeedle, coverage(std::hypot(dx, dy) - 14.0f));
    return {colour, tile};
}

std::uint8_t to_byte(float value) {
    // Clamps and then rounds to nearest; for example, 0.5 becomes 127.5, which rounds to 128.
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

RgbaImage draw_default_window_icon() {
    RgbaImage image{kDefaultIconSize, kDefaultIconSize, {}};
    // 256 x 256 pixels x 4 bytes = 262144 bytes, so the push_back calls never reallocate.
    image.rgba.reserve(std::size_t{kDefaultIconSize} * kDefaultIconSize * 4);
    for (std::uint32_t row = 0; row < kDefaultIconSize; ++row) {
        for (std::uint32_t column = 0; column < kDefaultIconSize; ++column) {
            // Sample at the pixel's centre.
            const Pixel pixel =
                shade(static_cast<float>(column) + 0.5f, static_cast<float>(row) + 0.5f);
            image.rgba.push_back(to_byte(pixel.colour.r));
            image.rgba.push_back(to_byte(pixel.colour.g));
            image.rgba.push_back(to_byte(pixel.colour.b));
            image.rgba.push_back(to_byte(pixel.alpha));
        }
    }
    return image;
}

}  // namespace veltra::app
