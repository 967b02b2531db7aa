#pragma once
// The messages between the page's bridge script and the host: the calls of
// one turn of the page's script travel as one message, the answers that are
// ready together as one, so that a burst of calls crosses between the page's
// process and the host's twice instead of three times per call.

#include <chrono>
#include <cstdint>
#include <map>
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

// Holds the answers of a burst of calls back for a moment, so that the
// monitor's dozen writes come back as one message rather than as one message
// per worker that finished. An answer waits only for calls made less than
// `hold` ago; a slow call (a read with a long time-out, a dialog) holds
// nothing back for longer than that.
class AnswerHold {
  public:
    using Clock = std::chrono::steady_clock;

    explicit AnswerHold(Clock::duration hold) : hold_(hold) {}

    void called(std::int64_t id, Clock::time_point now);
    void answered(BridgeReply reply);

    // When the kept answers are to go: at once (a time not after `now`) when
    // no call younger than the hold waits for its answer, else when the
    // oldest of those turns `hold` old. Clock::time_point::max() with no
    // answer kept.
    [[nodiscard]] Clock::time_point send_at(Clock::time_point now) const;
    std::vector<BridgeReply> take();

  private:
    Clock::duration hold_;
    std::map<std::int64_t, Clock::time_point> unanswered_;
    std::vector<BridgeReply> answers_;
};

}  // namespace veltra::app
