/*
 * Checks the message layer between the page and the host. decode_calls turns one message, a JSON
 * array of [id, name, argument text] entries, into calls. encode_answers turns replies into one
 * JSON array. AnswerHold decides when held answers are due: called() and answered() record events,
 * send_at() gives the time the batch is due, and take() empties it. The hold checks pass fixed
 * time points built from milliseconds, so they never depend on the real clock.
 */
#include "app/core/bridge_batch.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace veltra::app {
namespace {

TEST(BridgeBatchTest, CallsOfOneMessageKeepTheirOrderAndTheirArgumentText) {
    // The third element of each entry is a JSON string. Its decoded text becomes args_json as it
    // stands, without being parsed, as the expectation for call 8 shows.
    const auto calls = decode_calls(
        R"([[7,"scan_hid_devices","{}"],)"
        R"([8,"write_to_hid_device_by_serial","{\"serialNumber\":\"S1\",\"data\":[1,1,45]}"]])");
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls[0].id, 7);
    EXPECT_EQ(calls[0].name, "scan_hid_devices");
    EXPECT_EQ(calls[0].args_json, "{}");
    EXPECT_EQ(calls[1].id, 8);
    EXPECT_EQ(calls[1].name, "write_to_hid_device_by_serial");
    EXPECT_EQ(calls[1].args_json, R"({"serialNumber":"S1","data":[1,1,45]})");
}

TEST(BridgeBatchTest, EntriesOfAnotherShapeAreLeftOutAndTheRestRun) {
    // In the fifth case only [1,"a","{}"] and [6,"e","[]"] have an integer id, a string name and a
    // string of argument text. A string id, an object in place of text, a missing third element
    // and a bare number are each dropped while the other entries still decode. In the last case
    // 1.5 is not an integer id and null is not a name, so nothing is left.
    const struct {
        std::string_view message;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {"", {}},
        {"not json", {}},
        {R"({"id":1})", {}},
        {"[]", {}},
        {R"([[1,"a","{}"],["2","b","{}"],[3,"c",{}],[4,"d"],5,[6,"e","[]"]])", {1, 6}},
        {R"([[1.5,"a","{}"],[2,null,"{}"]])", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::int64_t> ids;
        for (const auto& call : decode_calls(c.message)) {
            ids.push_back(call.id);
        }
        // The message is streamed after a mismatch so the failing case can be seen.
        EXPECT_EQ(ids, c.ids) << c.message;
    }
}

TEST(BridgeBatchTest, AnswersTravelAsValuesAndABrokenOneWithoutItsValue) {
    // The answer text is embedded as a JSON value when it parses, so "null" becomes a real null.
    // Text that does not parse, such as "{not json" or "", is sent as [id, ok] with no third
    // element.
    const std::vector<BridgeReply> answers = {
        {1, true, "[{\"vendor_id\":1155}]"},
        {2, false, "\"设备未连接: S9\""},
        {3, true, "null"},
        {4, true, "{not json"},
        {5, true, ""},
    };
    // Parsed JSON is compared rather than text, so spacing in encode_answers' output does not
    // matter.
    const auto message = nlohmann::json::parse(encode_answers(answers));
    EXPECT_EQ(message, nlohmann::json::parse(R"([[1,true,[{"vendor_id":1155}]],)"
                                             R"([2,false,"设备未连接: S9"],[3,true,null],)"
                                             R"([4,true],[5,true]])"));
    // An empty list still encodes as a valid, empty JSON array.
    EXPECT_EQ(encode_answers({}), "[]");
}

using std::chrono::milliseconds;
using Clock = AnswerHold::Clock;

// Keeps the order of the answers, so a check against take() also checks the order of sending.
std::vector<std::int64_t> ids_of(const std::vector<BridgeReply>& answers) {
    std::vector<std::int64_t> ids;
    for (const auto& answer : answers) {
        ids.push_back(answer.id);
    }
    return ids;
}

TEST(AnswerHoldTest, ABurstComesBackAsOneMessageOnceItsLastCallIsAnswered) {
    // A hold of 4 ms is used. While call 3 is still open, send_at gives t0 + 4, the oldest open
    // call's time plus the hold. Answers come out in the order they were answered, 2, 1, 3, not in
    // call order.
    AnswerHold hold(milliseconds(4));
    const Clock::time_point t0{milliseconds(1000)};
    EXPECT_EQ(hold.send_at(t0), Clock::time_point::max());  // nothing to send
    for (std::int64_t id = 1; id <= 3; ++id) {
        hold.called(id, t0);
    }
    hold.answered({2, true, "null"});
    EXPECT_EQ(hold.send_at(t0 + milliseconds(1)), t0 + milliseconds(4));
    hold.answered({1, false, "\"设备未连接: S1\""});
    EXPECT_EQ(hold.send_at(t0 + milliseconds(2)), t0 + milliseconds(4));
    hold.answered({3, true, "null"});
    // Once every call is answered, the due time is no later than now, meaning the batch can go out
    // at once.
    EXPECT_LE(hold.send_at(t0 + milliseconds(2)), t0 + milliseconds(2));
    EXPECT_EQ(ids_of(hold.take()), (std::vector<std::int64_t>{2, 1, 3}));
    // After take() nothing is held, so send_at goes back to time_point::max().
    EXPECT_EQ(hold.send_at(t0 + milliseconds(2)), Clock::time_point::max());
}

TEST(AnswerHoldTest, NoAnswerWaitsLongerThanTheHoldForASlowCall) {
    AnswerHold hold(milliseconds(4));
    const Clock::time_point t0{milliseconds(1000)};
    // Call 1 is never answered here. Only its age limits how long call 2's answer waits.
    hold.called(1, t0);  // a read with a long time-out, a dialog
    hold.called(2, t0 + milliseconds(3));
    hold.answered({2, true, "null"});
    // Held for call 1 until it is 4 ms old, not for as long as it takes.
    EXPECT_EQ(hold.send_at(t0 + milliseconds(3)), t0 + milliseconds(4));
    EXPECT_LE(hold.send_at(t0 + milliseconds(4)), t0 + milliseconds(4));

    // Later calls are held only for each other.
    hold.take();
    // If call 1, made at t0, still held the batch, send_at would give t0 + 4, which is already
    // past. The expected t0 + 14 is call 3's time, t0 + 10, plus the 4 ms hold.
    hold.called(3, t0 + milliseconds(10));
    hold.called(4, t0 + milliseconds(11));
    hold.answered({4, true, "null"});
    EXPECT_EQ(hold.send_at(t0 + milliseconds(11)), t0 + milliseconds(14));
    hold.answered({3, true, "null"});
    EXPECT_LE(hold.send_at(t0 + milliseconds(12)), t0 + milliseconds(12));
    // An answer without a call it knows (the bridge was not ready) goes at once.
    hold.take();
    hold.answered({99, false, "\"the command bridge is not ready\""});
    EXPECT_LE(hold.send_at(t0 + milliseconds(12)), t0 + milliseconds(12));
}

}  // namespace
}  // namespace veltra::app
