/*
 * Checks and formats what a child process leaves behind: it turns raw output bytes into UTF-8
 * text, rejects program names and arguments that cannot reach a child, and builds the texts for an
 * exit status and a time-out. `next_sequence` measures one UTF-8 sequence starting at a given byte
 * and says whether it is well formed. `decode_utf8_lossy` and `is_valid_utf8` both walk the bytes
 * with it, always moving ahead by the length it gives. The `ProcessResult` text accessors decode
 * their stored bytes through `decode_utf8_lossy` on each call.
 */
#include "platform/process_runner.hpp"

#include <fmt/format.h>

namespace veltra::platform {

namespace {

// Appended once for each ill-formed subpart in place of its bytes.
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

struct Sequence {
    std::size_t length;
    bool valid;
};

// The well-formed sequences of the Unicode standard (table 3-7); an ill-formed
// one ends at the first byte that cannot continue it.
Sequence next_sequence(std::string_view bytes, std::size_t start) {
    const auto lead = static_cast<unsigned char>(bytes[start]);
    if (lead < 0x80) {
        return {1, true};
    }
    std::size_t continuations = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
    } else if (lead == 0xE0) {
        continuations = 2;
        low = 0xA0;
    } else if (lead == 0xED) {
        continuations = 2;
        high = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        continuations = 2;
    } else if (lead == 0xF0) {
        continuations = 3;
        low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        continuations = 3;
    } else if (lead == 0xF4) {
        continuations = 3;
        high = 0x8F;
    } else {
        // Covers stray continuation bytes 0x80..0xBF, the overlong leads C0 and C1, and F5..FF.
        return {1, false};
    }
    for (std::size_t length = 1; length <= continuations; ++length) {
        // A sequence cut off by the end of the input is one ill-formed subpart covering the bytes
        // read so far: E1 80 at the end gives {2, false}, so one replacement.
        if (start + length >= bytes.size()) {
            return {length, false};
        }
        const auto next = static_cast<unsigned char>(bytes[start + length]);
        if (next < low || next > high) {
            return {length, false};
        }
        low = 0x80;
        high = 0xBF;
    }
    return {continuations + 1, true};
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string text;
    // A first guess only: each replaced byte can grow into three bytes of output.
    text.reserve(bytes.size());
    std::size_t position = 0;
    while (position < bytes.size()) {
        const Sequence sequence = next_sequence(bytes, position);
        if (sequence.valid) {
            text.append(bytes.substr(position, sequence.length));
        } else {
            text.append(replacement_character);
        }
        position += sequence.length;
    }
    return text;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t position = 0;
    // Empty input is valid.
    while (position < bytes.size()) {
        const Sequence sequence = next_sequence(bytes, position);
        if (!sequence.valid) {
            return false;
        }
        position += sequence.length;
    }
    return true;
}

std::string ProcessResult::stdout_text() const {
    return decode_utf8_lossy(stdout_bytes);
}

std::string ProcessResult::stderr_text() const {
    return decode_utf8_lossy(stderr_bytes);
}

// The checks run in this order and the first failure is returned, so an empty name is reported
// before any NUL.
std::expected<void, std::string> check_command(std::string_view program,
                                               const std::vector<std::string>& arguments) {
    if (program.empty()) {
        return std::unexpected(std::string("the program name is empty"));
    }
    if (program.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string("the program name contains a NUL character"));
    }
    for (const std::string& argument : arguments) {
        if (argument.find('\0') != std::string::npos) {
            return std::unexpected(std::string("an argument contains a NUL character"));
        }
    }
    return {};
}

std::string exit_text(const DetachedExit& exit) {
    if (exit.by_signal) {
        return fmt::format("signal {}", exit.code);
    }
    // A negative code is shown as its 32-bit pattern: -1073741819 becomes 0xC0000005.
    if (exit.code < 0) {
        return fmt::format("exit code 0x{:08X}", static_cast<std::uint32_t>(exit.code));
    }
    return fmt::format("exit code {}", exit.code);
}

std::string timed_out_text(std::string_view program, std::chrono::milliseconds timeout) {
    // With "sh" and 300 ms this gives "sh did not finish within 300 ms and was ended".
    return fmt::format("{} did not finish within {} ms and was ended", program, timeout.count());
}

}  // namespace veltra::platform
