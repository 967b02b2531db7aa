// The companion's memory while a client floods it with a head that never
// ends: what it keeps of a request is bounded, whatever the client sends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include "companion/tests/started_program.hpp"

namespace veltra::companion {
namespace {

using testing::StartedProgram;

// Each case sends 256 MiB (256 << 20 bytes) past the head's start, far more than the server may
// hold on to.
constexpr std::size_t flood_bytes = 256u << 20;
// 16 MiB. The peak resident size during the flood must stay below the resident size before it plus
// this much, so a server that buffered even a tenth of the flood would fail.
constexpr long kib_allowed_above_start = 16 * 1024;

// A figure of /proc/<pid>/status, in KiB.
long status_kib(platform::ProcessId pid, const std::string& name) {
    // A status line reads like "VmRSS:    5120 kB". std::stol skips the blanks after the colon and
    // stops at " kB", giving 5120. If the file or the name is missing, the result is -1.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(name + ":")) {
            return std::stol(line.substr(name.size() + 1));
        }
    }
    return -1;
}

// Each send hands the kernel one chunk of about 1 MiB, so a flood takes roughly 256 sends.
constexpr std::size_t chunk_bytes = 1u << 20;

// The unit is appended until the chunk reaches at least 1 MiB, so a chunk can pass chunk_bytes by
// less than one unit. With "a" as the unit it is exactly 1048576 bytes.
std::string repeated(const std::string& unit) {
    std::string chunk;
    while (chunk.size() < chunk_bytes) {
        chunk += unit;
    }
    return chunk;
}

// One connection that sends the head's start, then `unit` over and over up to
// the flood's size or until the server closes; answers what the server said.
std::string flood(int port, const std::string& start, const std::string& unit) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return {};
    }
    // Sending runs on its own thread so the answer can be read while the flood goes on. Once the
    // server closes, send fails and the thread ends. MSG_NOSIGNAL keeps that failure from raising
    // SIGPIPE in the test process.
    std::thread sender([&] {
        const auto first = start + repeated(unit);
        const auto rest = repeated(unit);
        std::size_t sent = 0;
        // Only the first chunk carries the head's start; every later pass sends `rest`. The loop
        // stops once `sent` reaches flood_bytes.
        for (const auto* chunk = &first; sent < flood_bytes; chunk = &rest) {
            if (::send(socket, chunk->data(), chunk->size(), MSG_NOSIGNAL) < 0) {
                return;
            }
            sent += chunk->size();
        }
    });
    // With this receive timeout, a server that goes quiet ends the read loop after 10 s instead of
    // hanging the test.
    const timeval limit{10, 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    char buffer[4096];
    // Reading stops when the server closes (0) or on an error or timeout (-1).
    for (ssize_t got = 0; (got = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::shutdown(socket, SHUT_RDWR);
    // The shutdown just before makes a send still blocked on a full buffer fail, so this join
    // returns.
    sender.join();
    ::close(socket);
    return answer;
}

TEST(CompanionFlood, AHeadThatNeverEndsIsRefusedAndCostsNoMoreThanItsLimit) {
    struct Case {
        const char* label;
        std::string start;
        std::string unit;
    };
    const Case cases[] = {
        {"256 MB of header lines", "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n",
         "X-Padding: 0123456789abcdef0123456789abcdef\r\n"},
        {"a 256 MB request line", "GET /", "a"},
    };
    for (const auto& c : cases) {
        // A new companion for each case gives each case its own baseline, so the first flood's
        // peak cannot count against the second.
        StartedProgram companion;
        ASSERT_TRUE(companion.answering()) << c.label;
        const auto pid = *companion.pid();
        const long resident_before = status_kib(pid, "VmRSS");
        const auto answer = flood(companion.port(), c.start, c.unit);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 431 ")) << c.label << ": " << answer;
        EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << c.label;
        // VmHWM is the peak resident size over the process's life, so it also catches memory that
        // was used during the flood and released afterwards.
        EXPECT_LT(status_kib(pid, "VmHWM"), resident_before + kib_allowed_above_start) << c.label;
        ASSERT_TRUE(companion.answering()) << c.label << ": not answering after the flood";
    }
}

}  // namespace
}  // namespace veltra::companion
