// Writes the four built-in animations 1.gif ... 4.gif into a folder:
//
//     veltra_make_builtin_gifs <folder>
//
// Each is a GIF89a of 360 × 72 pixels: the lamp's 40 × 8 dots drawn as
// 9 × 9 blocks, so the thumbnail and the lamp show the same picture. The
// output is deterministic; the files are committed under resources/images and
// frontend/public/images.

#include <gif_lib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// The lamp's dot grid; each dot becomes a dot_size × dot_size block, so every file is 40 × 9 = 360
// by 8 × 9 = 72 pixels.
constexpr int dots_x = 40;
constexpr int dots_y = 8;
constexpr int dot_size = 9;

// Each enumerator is an index into palette_colours, so the two lists must keep the same order.
enum Colour : std::uint8_t {
    Black,
    Red,
    Orange,
    Yellow,
    Green,
    Cyan,
    Blue,
    Violet,
    White,
    Pink,
    DarkRed,
    Night,
    DarkGreen,
    Grey,
    DarkGrey,
    Magenta,
};

// Sixteen entries, as GifMakeMapObject is asked for below; entry i is the RGB value of Colour i.
constexpr std::array<GifColorType, 16> palette_colours = {{
    {0, 0, 0},
    {230, 30, 40},
    {255, 130, 0},
    {255, 220, 0},
    {40, 200, 60},
    {0, 200, 220},
    {30, 80, 255},
    {150, 60, 230},
    {255, 255, 255},
    {255, 110, 170},
    {110, 10, 20},
    {5, 10, 50},
    {0, 90, 30},
    {150, 150, 150},
    {60, 60, 70},
    {230, 40, 200},
}};

using Dots = std::array<std::array<std::uint8_t, dots_x>, dots_y>;

// A named list of frames that all share one delay, in hundredths of a second, as a GIF graphics
// control block stores it.
struct Animation {
    std::string file_name;
    int delay_hundredths;
    std::vector<Dots> frames;
};

// Draws `pattern` ('x' lit) with its top-left dot at (left, top).
void stamp(Dots& dots, int left, int top, const std::vector<std::string>& pattern,
           std::uint8_t colour) {
    // Dots outside the grid are skipped, so a pattern may hang off any edge or start at a negative
    // position; characters other than 'x' leave dots unchanged.
    for (int row = 0; row < static_cast<int>(pattern.size()); ++row) {
        for (int column = 0; column < static_cast<int>(pattern[row].size()); ++column) {
            const int x = left + column;
            const int y = top + row;
            if (pattern[row][column] == 'x' && x >= 0 && x < dots_x && y >= 0 && y < dots_y) {
                dots[y][x] = colour;
            }
        }
    }
}

Dots filled(std::uint8_t colour) {
    // Value-initialised to all zeros, which is Black, before the fill.
    Dots dots{};
    for (auto& row : dots) {
        row.fill(colour);
    }
    return dots;
}

// Four hearts that beat: small, then large.
Animation hearts() {
    // The small heart's empty first row moves it one dot lower. Both shapes are centred on column
    // heart * 10 + 5: small spans columns +3 to +7 and large spans +2 to +8.
    const std::vector<std::string> small = {"", ".x.x.", "xxxxx", ".xxx.", "..x.."};
    const std::vector<std::string> large = {".xx.xx.", "xxxxxxx", "xxxxxxx",
                                            ".xxxxx.", "..xxx..", "...x..."};
    Dots beat_in = filled(Black);
    Dots beat_out = filled(Black);
    for (int heart = 0; heart < 4; ++heart) {
        const std::uint8_t colour = heart % 2 == 0 ? Red : Pink;
        stamp(beat_in, heart * 10 + 3, 1, small, colour);
        stamp(beat_out, heart * 10 + 2, 1, large, colour);
    }
    return {"1.gif", 37, {beat_in, beat_out}};
}

// Diagonal rainbow stripes moving to the right.
Animation rainbow() {
    constexpr std::array<std::uint8_t, 6> bands = {Red, Orange, Yellow, Green, Blue, Violet};
    std::vector<Dots> frames;
    for (int shift = 0; shift < 3; ++shift) {
        Dots dots{};
        for (int y = 0; y < dots_y; ++y) {
            for (int x = 0; x < dots_x; ++x) {
                // C++ % can be negative, so adding 18 and taking % again brings the value into
                // 0..17; dividing by 3 gives a band index from 0 to 5. Example: x = 0, y = 0,
                // shift = 2 gives −4, then 14, then band 4, which is Blue.
                const int band = ((x + y - shift * 2) % 18 + 18) % 18 / 3;
                dots[y][x] = bands[band];
            }
        }
        frames.push_back(dots);
    }
    return {"2.gif", 25, frames};
}

// Ten level bars, green at the bottom to red at the top.
Animation level_bars() {
    // Bar heights in dots for each of three frames; 8 fills the whole column.
    constexpr std::array<std::array<int, 10>, 3> heights = {{
        {3, 5, 7, 4, 6, 8, 5, 3, 6, 4},
        {6, 8, 4, 7, 3, 5, 8, 6, 2, 7},
        {4, 6, 8, 5, 8, 3, 6, 8, 5, 2},
    }};
    std::vector<Dots> frames;
    for (const auto& frame_heights : heights) {
        Dots dots = filled(Black);
        for (int bar = 0; bar < 10; ++bar) {
            for (int level = 0; level < frame_heights[bar]; ++level) {
                // Levels 0 to 3 are green, 4 and 5 yellow, and 6 and 7 red.
                const std::uint8_t colour = level >= 6 ? Red : level >= 4 ? Yellow : Green;
                // Each bar is three dots wide with a one-dot gap, so ten bars take exactly 40
                // columns.
                for (int x = bar * 4; x < bar * 4 + 3; ++x) {
                    // Level 0 is the bottom row, dots_y − 1.
                    dots[dots_y - 1 - level][x] = colour;
                }
            }
        }
        frames.push_back(dots);
    }
    return {"3.gif", 37, frames};
}

// Stars on a night sky that twinkle in turn, and a crescent moon.
Animation night_sky() {
    // Each star is given as {x, y}.
    const std::vector<std::array<int, 2>> stars = {{2, 1},  {7, 5},  {11, 2}, {15, 6}, {19, 1},
                                                   {23, 4}, {27, 1}, {29, 6}, {36, 3}, {38, 6}};
    const std::vector<std::string> sparkle = {".x.", "xxx", ".x."};
    const std::vector<std::string> moon = {".xx", "xx.", "xx.", "xx.", ".xx"};
    std::vector<Dots> frames;
    for (int phase = 0; phase < 2; ++phase) {
        Dots dots = filled(Night);
        stamp(dots, 32, 1, moon, Yellow);
        for (std::size_t star = 0; star < stars.size(); ++star) {
            const auto [x, y] = stars[star];
            // Even-numbered stars sparkle in phase 0 and odd-numbered ones in phase 1; the cyan
            // cross is drawn first, so the white centre overwrites it. Resting stars are single
            // grey dots.
            if (static_cast<int>(star % 2) == phase) {
                stamp(dots, x - 1, y - 1, sparkle, Cyan);
                dots[y][x] = White;
            } else {
                dots[y][x] = Grey;
            }
        }
        frames.push_back(dots);
    }
    return {"4.gif", 25, frames};
}

bool put_loop_forever(GifFileType* gif) {
    // The NETSCAPE2.0 application extension: sub-block id 1 followed by a little-endian loop count
    // of 0, which asks viewers to loop forever. Only 11 bytes of the name are written, leaving out
    // the terminating NUL.
    const GifByteType name[] = "NETSCAPE2.0";
    const GifByteType loop[] = {1, 0, 0};
    return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(gif, 11, name) == GIF_OK &&
           EGifPutExtensionBlock(gif, 3, loop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
}

// Each frame gets a graphics control block first: no disposal, its delay and no transparent
// colour. It then gets a full-canvas image descriptor at (0, 0) with no local colour map. Each
// pixel line is built by mapping pixel (x, y) to dot (x / 9, y / 9).
bool put_frame(GifFileType* gif, const Dots& dots, int delay_hundredths) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = delay_hundredths;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_ERROR ||
        EGifPutImageDesc(gif, 0, 0, dots_x * dot_size, dots_y * dot_size, false, nullptr) ==
            GIF_ERROR) {
        return false;
    }
    std::vector<GifPixelType> line(dots_x * dot_size);
    for (int y = 0; y < dots_y * dot_size; ++y) {
        for (int x = 0; x < dots_x * dot_size; ++x) {
            line[x] = dots[y / dot_size][x / dot_size];
        }
        if (EGifPutLine(gif, line.data(), static_cast<int>(line.size())) == GIF_ERROR) {
            return false;
        }
    }
    return true;
}

// Writes one file; false as the second argument of EGifOpenFileName overwrites an existing file.
// The GIF89 version must be set, because the loop and delay extensions need it. The screen uses
// colour resolution 8 and background Black. After the first failure no further frames are
// attempted.
bool write_animation(const std::filesystem::path& folder, const Animation& animation) {
    const std::string path = (folder / animation.file_name).string();
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), GifErrorString(error));
        return false;
    }
    ColorMapObject* palette = GifMakeMapObject(16, palette_colours.data());
    EGifSetGifVersion(gif, true);
    bool written =
        palette != nullptr &&
        EGifPutScreenDesc(gif, dots_x * dot_size, dots_y * dot_size, 8, Black, palette) == GIF_OK &&
        put_loop_forever(gif);
    for (const Dots& dots : animation.frames) {
        written = written && put_frame(gif, dots, animation.delay_hundredths);
    }
    GifFreeMapObject(palette);
    // The error is read from the handle before EGifCloseFile releases it.
    if (!written) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), GifErrorString(gif->Error));
    }
    // The close is called before checking written, so the handle is released even after a failure;
    // the file counts as written only if both the writing and the close succeed.
    written = EGifCloseFile(gif, &error) == GIF_OK && written;
    return written;
}

}  // namespace

// Exit code 2 means bad usage and 1 means at least one file failed. write_animation is on the left
// of &&, so every animation is attempted even after an earlier failure.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    bool all_written = true;
    for (const Animation& animation : {hearts(), rainbow(), level_bars(), night_sky()}) {
        all_written = write_animation(folder, animation) && all_written;
    }
    return all_written ? 0 : 1;
}
