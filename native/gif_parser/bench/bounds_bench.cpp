// Time and peak memory of decoding crafted inputs at the edges of the decoders'
// bounds, each in a child process of its own so that its peak is its alone.
// Goal: no accepted input under 100 KB needs more than 128 MB or 1 s.
// It prints figures and asserts nothing.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "gif_parser/gif_parser.hpp"
#include "gif_parser/tests/gif_builder.hpp"
#include "gif_parser/tests/picture_files.hpp"

namespace {

using namespace veltra::gif_parser;
using testing::Bytes;
using testing::TestFrame;

// Four colours, so the frame pixel values 1 to 3 name the non-white ones.
const std::vector<RgbPixel> palette = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// One case: its bytes are built lazily, inside the writer child only; width and height are the
// size asked of the decoder, and gif selects parse_gif_from_base64 instead of parse_image.
struct Input {
    std::string name;
    std::function<Bytes()> bytes;
    std::uint32_t width = 40;
    std::uint32_t height = 8;
    bool gif = true;
};

// Each frame is a single pixel whose colour cycles through 1, 2 and 3, placed at (i × 70) mod
// screen on the diagonal; on a 3500 screen frame 2 sits at (140, 140). The file stays small while
// the declared screen is large.
Bytes dots_on_screen(int screen, int count) {
    std::vector<TestFrame> frames;
    for (int i = 0; i < count; ++i) {
        frames.push_back(testing::frame_of(1, 1, {static_cast<std::uint8_t>(1 + i % 3)},
                                           (i * 70) % screen, (i * 70) % screen));
    }
    return testing::encode_gif({screen, screen, palette, frames});
}

// Every frame covers the whole screen; with changing set the colour cycles 1, 2, 3, otherwise all
// frames use colour 1.
Bytes full_screens(int screen, int count, bool changing = true) {
    std::vector<TestFrame> frames;
    for (int i = 0; i < count; ++i) {
        frames.push_back(testing::frame_of(
            screen, screen,
            std::vector<std::uint8_t>(static_cast<std::size_t>(screen) * screen,
                                      static_cast<std::uint8_t>(changing ? 1 + i % 3 : 1))));
    }
    return testing::encode_gif({screen, screen, palette, frames});
}

// A missing fixture gives an empty input, which then shows up as the decoder's answer to empty
// data.
Bytes fixture(const char* name) {
    std::string path = std::string(VELTRA_FIXTURES_DIR) + "/" + name;
    Bytes bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        int c = 0;
        while ((c = std::fgetc(file)) != EOF) {
            bytes.push_back(static_cast<std::uint8_t>(c));
        }
        std::fclose(file);
    }
    return bytes;
}

// Most cases come as pairs of sizes on either side of a decoder limit, so the printout shows how
// each side is answered.
std::vector<Input> inputs() {
    std::vector<Input> list;
    list.push_back({"GIF: 50 frames of 1 × 1 on a 3500 × 3500 screen",
                    [] { return dots_on_screen(3500, 50); }});
    list.push_back({"GIF: 100 frames of 1 × 1 on a 3500 × 3500 screen",
                    [] { return dots_on_screen(3500, 100); }});
    list.push_back({"GIF: 50 frames of 1 × 1 asked for at 1024 × 1024",
                    [] { return dots_on_screen(64, 50); }, 1024, 1024});
    list.push_back(
        {"GIF: 4097 frames of 1 × 1 (over the frame cap)", [] { return dots_on_screen(1, 4097); }});
    list.push_back(
        {"GIF: 2000 × 2000 screen, 6 whole-screen frames", [] { return full_screens(2000, 6); }});
    list.push_back(
        {"GIF: 2000 × 2000 screen, 7 whole-screen frames", [] { return full_screens(2000, 7); }});
    list.push_back(
        {"GIF: 3500 × 3500 screen, 3 whole-screen frames", [] { return full_screens(3500, 3); }});
    list.push_back(
        {"GIF: 3500 × 3500 screen, 8 whole-screen frames", [] { return full_screens(3500, 8); }});
    // Picture cases spell out 40 × 8 because aggregate initialisation must pass width and height
    // to reach gif = false.
    list.push_back({"picture: BMP declaring 16776710 × 5",
                    [] { return fixture("wide-16776710x5.bmp"); }, 40, 8, false});
    list.push_back({"picture: JPEG with 300 Huffman codes",
                    [] { return fixture("huffman-300-codes.jpg"); }, 40, 8, false});
    list.push_back({"picture: PPM with a width beyond int",
                    [] { return fixture("width-overflow.ppm"); }, 40, 8, false});
    list.push_back(
        {"picture: flat PNG 2500 × 2500 RGBA",
         [] { return testing::png_of(2500, 2500, 4, Bytes(std::size_t{2500} * 2500 * 4, 90)); }, 40,
         8, false});
    list.push_back(
        {"picture: flat PNG 2400 × 2400 RGBA",
         [] { return testing::png_of(2400, 2400, 4, Bytes(std::size_t{2400} * 2400 * 4, 90)); }, 40,
         8, false});
    return list;
}

// On success the answer is a count of frames or pixels, otherwise the decoder's message.
std::string answer_of(const Input& input, const std::string& base64) {
    if (input.gif) {
        const auto frames = parse_gif_from_base64(base64, input.width, input.height);
        return frames ? std::to_string(frames->size()) + " frames" : frames.error();
    }
    // Every picture, BMP, JPEG and PPM included, is sent under the same image/png data URL.
    const auto pixels = parse_image("data:image/png;base64," + base64, input.width, input.height);
    return pixels ? std::to_string(pixels->size()) + " pixels" : pixels.error();
}

// Decodes one input file in this (fresh) process and prints time and answer.
int decode_file(const char* path, bool gif, std::uint32_t width, std::uint32_t height) {
    Bytes bytes;
    if (FILE* file = std::fopen(path, "rb")) {
        int c = 0;
        while ((c = std::fgetc(file)) != EOF) {
            bytes.push_back(static_cast<std::uint8_t>(c));
        }
        std::fclose(file);
    }
    // Name and builder stay empty; this process only needs the target size and the kind.
    const Input input{"", {}, width, height, gif};
    // The base64 text is made before the clock starts, so the time covers the decode only; the
    // printed answer is cut to 100 characters.
    const std::string base64 = testing::base64_of(bytes);
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = answer_of(input, base64);
    const auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%9zu %9.1f  %.100s\n", bytes.size(), ms, answer.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The child's entry point, reached through the exec below: file path, "gif" or another word
    // for a picture, width, height.
    if (argc == 6 && std::string(argv[1]) == "--decode") {
        return decode_file(argv[2], std::string(argv[3]) == "gif",
                           static_cast<std::uint32_t>(std::stoul(argv[4])),
                           static_cast<std::uint32_t>(std::stoul(argv[5])));
    }
    // mkdtemp fills in the XXXXXX in place; the folder holds one input file at a time.
    char folder[] = "/tmp/veltra-bounds-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        return 1;
    }
    std::printf("%-52s %9s %9s  %s\n", "input (then the peak of its decode's process)", "bytes",
                "ms", "answer");
    int count = 0;
    for (const Input& input : inputs()) {
        const std::string path = std::string(folder) + "/" + std::to_string(count++);
        const pid_t writer = fork();
        if (writer == 0) {  // made in a child, so the parent stays small
            const Bytes bytes = input.bytes();
            FILE* file = std::fopen(path.c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
            _exit(0);
        }
        // Waiting first means the file is complete before it is decoded; the writer's exit status
        // is not looked at.
        waitpid(writer, nullptr, 0);
        // Flushing before fork keeps text still buffered in the parent from being printed a second
        // time by the child.
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            const std::string width = std::to_string(input.width);
            const std::string height = std::to_string(input.height);
            std::printf("%-52s ", input.name.c_str());
            std::fflush(stdout);
            // Running this program again through /proc/self/exe gives the decode a fresh address
            // space, so its peak excludes whatever the parent built; if exec fails the child exits
            // with 1 and the peak line is still printed.
            execl("/proc/self/exe", argv[0], "--decode", path.c_str(),
                  input.gif ? "gif" : "picture", width.c_str(), height.c_str(),
                  static_cast<char*>(nullptr));
            _exit(1);
        }
        int status = 0;
        rusage usage{};
        // wait4 fills usage with the child's resource figures; on Linux ru_maxrss is in kilobytes,
        // hence the division by 1024 for MB.
        wait4(child, &status, 0, &usage);
        std::printf("%-52s %9.1f MB\n", "  peak", static_cast<double>(usage.ru_maxrss) / 1024.0);
        // Each input file is removed after its decode, and the emptied folder at the end.
        std::remove(path.c_str());
    }
    rmdir(folder);
    return 0;
}
