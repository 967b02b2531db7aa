#pragma once
// How much and how long one client may hold of the companion.

#include <chrono>
#include <cstddef>

namespace veltra::companion {

struct ConnectionLimits {
    // Open connections at once (fewer when the descriptors do not allow as
    // many); a new one beyond them closes one of those not in good standing
    // accepted at least `grace` ago, or else one answered once, or else one
    // answered more than once, and only when there is none of these one
    // accepted within `grace` (see ConnectionTable).
    std::size_t connections = 4096;
    // How long a connection just accepted is spared when room is made: a
    // client on this machine sends its request within about a millisecond of
    // its connect, and a busy machine may keep the companion from reading it
    // for some milliseconds more. Much longer would spare a burst of fresh
    // idle connections and close a polling client's kept one in their stead.
    std::chrono::milliseconds grace{20};
    // From the connection, or the end of the last answer, to the first byte
    // of the next request: what the answers announce as keep-alive timeout.
    std::chrono::milliseconds idle{5000};
    // From a request's first byte to the end of its head and body.
    std::chrono::milliseconds request{2000};
    // For an answer to be taken by the client.
    std::chrono::milliseconds write{2000};
    // After the last answer, what the client still sends is read and thrown
    // away for this long, so that closing does not reset the connection
    // before the client has read the answer.
    std::chrono::milliseconds linger{1000};
    // The request line and header lines together.
    std::size_t head_bytes = 16 * 1024;
    // Header lines in one head; a head of more is refused as one too large.
    std::size_t head_lines = 100;
    // Requests carry no body; anything larger is refused unread.
    std::size_t body_bytes = 4096;
    // Requests on one connection; the answer to the last says "Connection: close".
    unsigned requests_per_connection = 1000;
    // Connections gone since the most were open before the memory they held
    // is handed back to the system (looked at once a second while that many
    // are or were open).
    std::size_t gone_before_giving_back = 256;
};

}  // namespace veltra::companion
