#pragma once
// The messages between the page's bridge script and the host: the calls of
// one turn of the page's script travel as one message, the answers that are
// ready together as one, so that a burst of calls crosses between the page's
// process and the host's twice instead of three times per call.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/bridge.hpp"

namespace veltra::app {

// One call of a message of calls: id, command name and the arguments as the
// JSON text the page wrote.
struct BatchedCall {
    std::int64_t id = 0;
    std::string name;
    std::string args_json;
};

// A message of calls, [[id, "name", "argsJson"], ...]. Entries of another
// shape are left out (they cannot come from the bridge script, and without
// an id they cannot be answered); a message that is not such a list gives none.
std::vector<BatchedCall> decode_calls(std::string_view message);

// A message of answers, [[id, ok, value], ...]. An answer whose text is not
// valid JSON travels without its value, so that only its own call fails.
std::string encode_answers(std::span<const BridgeReply> answers);

}  // namespace veltra::app
