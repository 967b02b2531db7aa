/*
 * Decodes the page's batched call messages, encodes batched answers and decides when held answers
 * go out. AnswerHold records each call's time with called. answered moves the call from the
 * unanswered map to the kept answers. send_at tells the host when to call take, which empties the
 * list so that each answer is sent once.
 */
#include "app/core/bridge_batch.hpp"

#include <iterator>
#include <utility>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace veltra::app {

std::vector<BatchedCall> decode_calls(std::string_view message) {
    const auto list = nlohmann::json::parse(message, nullptr, false);
    std::vector<BatchedCall> calls;
    if (!list.is_array()) {
        return calls;
    }
    calls.reserve(list.size());
    for (const auto& entry : list) {
        // An id must be an integer in JSON, so 1.0 or "1" drops the entry.
        if (!entry.is_array() || entry.size() != 3 || !entry[0].is_number_integer() ||
            !entry[1].is_string() || !entry[2].is_string()) {
            continue;
        }
        calls.push_back(BatchedCall{entry[0].get<std::int64_t>(), entry[1].get<std::string>(),
                                    entry[2].get<std::string>()});
    }
    return calls;
}

std::string encode_answers(std::span<const BridgeReply> answers) {
    std::string message = "[";
    for (const BridgeReply& answer : answers) {
        if (message.size() > 1) {
            message += ',';
        }
        // fmt writes bool as true or false, which is valid JSON; for example, id 7 with ok set
        // gives "[7,true".
        fmt::format_to(std::back_inserter(message), "[{},{}", answer.id, answer.ok);
        // An answer with text "3" becomes [7,true,3]. Text that is not valid JSON leaves just
        // [7,true].
        if (nlohmann::json::accept(answer.json)) {
            message += ',';
            message += answer.json;
        }
        message += ']';
    }
    message += ']';
    return message;
}

void AnswerHold::called(std::int64_t id, Clock::time_point now) {
    unanswered_[id] = now;
}

void AnswerHold::answered(BridgeReply reply) {
    // Erasing an id never passed to called does nothing; the answer is still kept.
    unanswered_.erase(reply.id);
    answers_.push_back(std::move(reply));
}

AnswerHold::Clock::time_point AnswerHold::send_at(Clock::time_point now) const {
    if (answers_.empty()) {
        // Nothing is kept, so there is nothing to wake up for.
        return Clock::time_point::max();
    }
    Clock::time_point at = now;
    bool waiting = false;
    for (const auto& [id, called] : unanswered_) {
        const auto until = called + hold_;
        // Only calls still inside their hold count, and the earliest deadline wins. With a hold of
        // 5 and calls at 8 and 9, now=10 gives 13. If every call is older than the hold, `now` is
        // returned, and the answers go at once.
        if (until > now && (!waiting || until < at)) {
            at = until;
            waiting = true;
        }
    }
    return at;
}

std::vector<BridgeReply> AnswerHold::take() {
    return std::exchange(answers_, {});
}

}  // namespace veltra::app
