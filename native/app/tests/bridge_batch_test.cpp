#include "app/core/bridge_batch.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace veltra::app {
namespace {

TEST(BridgeBatchTest, CallsOfOneMessageKeepTheirOrderAndTheirArgumentText) {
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
        EXPECT_EQ(ids, c.ids) << c.message;
    }
}

TEST(BridgeBatchTest, AnswersTravelAsValuesAndABrokenOneWithoutItsValue) {
    const std::vector<BridgeReply> answers = {
        {1, true, "[{\"vendor_id\":1155}]"},
        {2, false, "\"设备未连接: S9\""},
        {3, true, "null"},
        {4, true, "{not json"},
        {5, true, ""},
    };
    const auto message = nlohmann::json::parse(encode_answers(answers));
    EXPECT_EQ(message, nlohmann::json::parse(R"([[1,true,[{"vendor_id":1155}]],)"
                                             R"([2,false,"设备未连接: S9"],[3,true,null],)"
                                             R"([4,true],[5,true]])"));
    EXPECT_EQ(encode_answers({}), "[]");
}

}  // namespace
}  // namespace veltra::app
