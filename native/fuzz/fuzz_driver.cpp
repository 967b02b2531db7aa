// A small coverage-guided fuzzing loop for GCC builds, where libFuzzer is not
// available: the code under test is compiled with -fsanitize-coverage=trace-pc,
// every basic block it enters marks a slot of a map, and mutated inputs that
// reach a new slot join the corpus. A sanitizer report ends the process after
// the input has been written to the findings folder.
//
//   veltra_fuzz_<target> --seconds N --findings DIR SEED_DIR_OR_FILE...
//   veltra_fuzz_<target> --replay FILE_OR_DIR...   (each input once, as a regression)

#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// 65536 slots, a power of two, so masking with MAP_SIZE - 1 in the coverage hook keeps every index
// in range.
constexpr std::size_t MAP_SIZE = std::size_t{1} << 16;
// Caps mutated children at 64 KiB; seeds read from disk are not cut.
constexpr std::size_t MAX_INPUT_SIZE = 64 * 1024;
// A run this long is a finding too: every decode must end well within a second.
constexpr double SLOW_RUN_SECONDS = 10.0;

// One byte per slot, 0 until some edge hashes there, then 1; it is never cleared, so a slot counts
// as new only the first time any run reaches it.
std::array<std::uint8_t, MAP_SIZE> coverage_map{};
// Kept across runs, so the first edge of a run also depends on where the previous run ended.
std::uintptr_t previous_block = 0;
// Reset by run before each input and raised by the hook; its value after the call decides whether
// the input joins the corpus.
std::size_t new_slots = 0;

// Set only while run is inside the target; keep_current_input writes nothing when it is null.
const Bytes* current_input = nullptr;
// Empty in replay mode, so there a sanitizer report is printed but the input is not copied.
std::filesystem::path findings;

// The file name is the kind plus the std::hash of the bytes, so the same input saved twice lands
// in one file; directory and write errors are ignored.
void keep_current_input(const char* kind) {
    if (current_input == nullptr || findings.empty()) {
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(findings, ignored);
    const auto path = findings / (std::string(kind) + "-" +
                                  std::to_string(std::hash<std::string>{}(
                                      std::string(current_input->begin(), current_input->end()))));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(current_input->data()),
               static_cast<std::streamsize>(current_input->size()));
    std::fprintf(stderr, "fuzz: %s input written to %s\n", kind, path.c_str());
}

// Handed to the sanitizer runtime in main; it runs before a sanitizer report ends the process, so
// the input that caused it is kept.
void on_sanitizer_death() {
    keep_current_input("crash");
}

// An unreadable file gives an empty input rather than an error.
Bytes read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Folders are walked recursively and their files sorted by path, so inputs come in the same order
// on every run; places that are neither a folder nor a regular file are skipped without a message.
std::vector<Bytes> read_inputs(const std::vector<std::filesystem::path>& places) {
    std::vector<Bytes> inputs;
    for (const auto& place : places) {
        if (std::filesystem::is_directory(place)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(place)) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                inputs.push_back(read_file(file));
            }
        } else if (std::filesystem::is_regular_file(place)) {
            inputs.push_back(read_file(place));
        }
    }
    return inputs;
}

// Returns true when the input reached at least one slot that no earlier run reached. A run over
// SLOW_RUN_SECONDS saves the input as "slow" and exits with 1; the time is measured only after the
// target returns.
bool run(const Bytes& input) {
    current_input = &input;
    new_slots = 0;
    const auto start = std::chrono::steady_clock::now();
    LLVMFuzzerTestOneInput(input.data(), input.size());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > SLOW_RUN_SECONDS) {
        keep_current_input("slow");
        std::fprintf(stderr, "fuzz: one run took %.1f s\n", seconds);
        std::exit(1);
    }
    // Cleared so a sanitizer report outside a run saves no stale input.
    current_input = nullptr;
    return new_slots > 0;
}

// Derives a child from a parent by 1 to 6 random edits; main seeds it from std::random_device, so
// two sessions do not repeat each other.
class Mutator {
  public:
    explicit Mutator(std::uint32_t seed) : random_(seed) {}

    // The cut to MAX_INPUT_SIZE comes after all edits, so intermediate steps may grow past it.
    Bytes mutate(const Bytes& original, const std::vector<Bytes>& corpus) {
        Bytes bytes = original;
        const int steps = 1 + below(6);
        for (int step = 0; step < steps; ++step) {
            mutate_once(bytes, corpus);
        }
        if (bytes.size() > MAX_INPUT_SIZE) {
            bytes.resize(MAX_INPUT_SIZE);
        }
        return bytes;
    }

  private:
    // A value in [0, bound); bound must be positive.
    int below(int bound) { return static_cast<int>(random_() % static_cast<unsigned>(bound)); }
    // 0 for an empty vector, which is valid as an insert position but not as an element index.
    std::size_t position(const Bytes& bytes) {
        return bytes.empty() ? 0 : random_() % bytes.size();
    }

    void mutate_once(Bytes& bytes, const std::vector<Bytes>& corpus) {
        constexpr std::uint8_t interesting[] = {0, 1, 0x7F, 0x80, 0xFF, 0x2C, 0x21, 0x3B, '=', ','};
        // On an empty input only case 0, an insertion, can be drawn, since below(1) is always 0
        // and every other case indexes an existing byte; otherwise the eight cases are equally
        // likely.
        switch (below(bytes.empty() ? 1 : 8)) {
            case 0:  // insert a few bytes
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(position(bytes)),
                             static_cast<std::size_t>(1 + below(4)),
                             static_cast<std::uint8_t>(random_()));
                break;
            case 1:
                bytes[position(bytes)] ^= static_cast<std::uint8_t>(1u << below(8));
                break;
            case 2:
                // below(sizeof interesting) picks one of the ten listed byte values.
                bytes[position(bytes)] = interesting[below(sizeof interesting)];
                break;
            case 3:
                bytes[position(bytes)] = static_cast<std::uint8_t>(random_());
                break;
            case 4: {  // erase a range
                const std::size_t from = position(bytes);
                // count never exceeds the bytes from `from` to the end: size 10, from 8 and a draw
                // of 12 give count 2.
                const std::size_t count =
                    std::min(bytes.size() - from, static_cast<std::size_t>(1 + below(16)));
                bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                            bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
                break;
            }
            case 5: {  // a large or small 16-bit number (sizes, lengths)
                const std::size_t at = position(bytes);
                // Half the time the value is 0xFFFF; it is written low byte first, and only its
                // low byte when `at` is the last index.
                const std::uint16_t value =
                    below(2) == 0 ? 0xFFFF : static_cast<std::uint16_t>(random_());
                bytes[at] = static_cast<std::uint8_t>(value);
                if (at + 1 < bytes.size()) {
                    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
                }
                break;
            }
            case 6: {  // copy a range of the input elsewhere into it
                const std::size_t from = position(bytes);
                const std::size_t count =
                    std::min(bytes.size() - from, static_cast<std::size_t>(1 + below(64)));
                // The piece is copied out first because inserting a range of the vector into the
                // same vector would use iterators the insertion invalidates.
                const Bytes piece(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(position(bytes)),
                             piece.begin(), piece.end());
                break;
            }
            default: {  // splice with another corpus entry
                // Keeps the first `keep` bytes and appends the tail of another corpus entry from a
                // random offset; the corpus is never empty here because main adds an empty input
                // when no seed was read.
                const Bytes& other = corpus[random_() % corpus.size()];
                const std::size_t keep = position(bytes);
                const std::size_t from = other.empty() ? 0 : random_() % other.size();
                bytes.resize(keep);
                bytes.insert(bytes.end(), other.begin() + static_cast<std::ptrdiff_t>(from),
                             other.end());
                break;
            }
        }
    }

    std::mt19937 random_;
};

// Exit code 2 marks a usage error, apart from 1 for a slow run.
int usage() {
    std::fprintf(stderr,
                 "usage: veltra_fuzz_<target> --seconds N --findings DIR SEEDS...\n"
                 "       veltra_fuzz_<target> --replay INPUTS...\n");
    return 2;
}

}  // namespace

// The hook GCC calls at every basic block under -fsanitize-coverage=trace-pc; its attributes keep
// coverage and sanitizer instrumentation out of it, so it does not call itself or run checks on
// every block.
extern "C" __attribute__((no_sanitize_coverage, no_sanitize("address", "undefined"))) void
__sanitizer_cov_trace_pc() {
    // The return address identifies the block that called the hook.
    const auto block = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    // Mixing the current block with the previous one shifted right by one makes the slot stand for
    // an edge: A→B and B→A land apart, and a block followed by itself does not collapse to slot 0.
    // Distinct edges can still share a slot.
    std::uint8_t& slot = coverage_map[(block ^ (previous_block >> 1)) & (MAP_SIZE - 1)];
    previous_block = block;
    if (slot == 0) {
        slot = 1;
        ++new_slots;
    }
}

int main(int argc, char** argv) {
    // Set before any run, so a sanitizer report during a seed run is handled too.
    __sanitizer_set_death_callback(on_sanitizer_death);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return usage();
    }
    // Replay runs each input once and ignores coverage; a finding ends the process, otherwise the
    // exit code is 0.
    if (args[0] == "--replay") {
        const std::vector<std::filesystem::path> places(args.begin() + 1, args.end());
        const auto inputs = read_inputs(places);
        for (const Bytes& input : inputs) {
            run(input);
        }
        std::printf("fuzz: replayed %zu inputs\n", inputs.size());
        return 0;
    }
    // The arguments are positional: --seconds N --findings DIR, then at least one seed place.
    if (args.size() < 5 || args[0] != "--seconds" || args[2] != "--findings") {
        return usage();
    }
    const double seconds = std::stod(args[1]);
    findings = args[3];
    std::vector<Bytes> corpus = read_inputs({args.begin() + 4, args.end()});
    // With no readable seed, one empty input starts the corpus, so both parent choice and splicing
    // always have an entry.
    if (corpus.empty()) {
        corpus.push_back({});
    }
    // Seeds run first only to fill the coverage map; each stays in the corpus whether or not it
    // reached a new slot.
    for (const Bytes& seed : corpus) {
        run(seed);
    }
    Mutator mutator(static_cast<std::uint32_t>(std::random_device{}()));
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::size_t runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        // Parents are taken round robin by run count, so new entries get turns as the corpus
        // grows; the push_back below may reallocate, but parent is not used after it.
        const Bytes& parent = corpus[runs % corpus.size()];
        Bytes child = mutator.mutate(parent, corpus);
        if (run(child)) {
            corpus.push_back(std::move(child));
        }
        ++runs;
    }
    // Counts every slot reached in this session, by seeds and mutants together.
    const auto reached = std::count(coverage_map.begin(), coverage_map.end(), std::uint8_t{1});
    // "no findings" holds because any finding ends the process before this point.
    std::printf("fuzz: %zu runs in %.0f s, corpus %zu, %ld coverage slots, no findings\n", runs,
                seconds, corpus.size(), static_cast<long>(reached));
    return 0;
}
