#pragma once
// What a second start hands to the running instance: its command line and
// working folder, sent as one line of JSON over the instance's local socket.

#include <optional>
#include <string>
#include <vector>

namespace veltra::app {

struct HandOver {
    std::vector<std::string> arguments;
    std::string cwd;
};

// The hand-over as one line of JSON ending in a line break, and back; nothing
// for malformed input.
std::string encode_hand_over(const HandOver& hand_over);
std::optional<HandOver> decode_hand_over(const std::string& line);

}  // namespace veltra::app
