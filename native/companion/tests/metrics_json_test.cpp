// The /metrics body: member names and order, nulls for missing readings.

#include <gtest/gtest.h>

#include <limits>

#include "companion/metrics.hpp"

namespace veltra::companion {
namespace {

// Fills each group once, so the expected text fixes the member names and their order: motherboard,
// gpu, memory, cpu. Whole numbers keep their ".0", and a GPU with no fans still gets "fans":[]. A
// missing reading, NaN and infinity all become null. The memory row's four numbers appear as
// value, total, used and free, in the order they were given.
TEST(CompanionMetricsJson, HasTheMembersTheFrontEndReads) {
    Metrics metrics;
    metrics.motherboard.push_back({"B1", {{"Fan #1", 900.0}}});
    GpuEntry gpu;
    gpu.hardware_name = "G1";
    gpu.temperature = Sensor{"GPU Core", 55.5};
    gpu.loads.push_back(Sensor{"D3D 3D", std::nullopt});
    metrics.gpu.push_back(std::move(gpu));
    metrics.memory.push_back({{{"Memory", 25.0, 16.0, 4.0, 12.0}}});
    metrics.cpu.push_back({"C1",
                           {{"CPU Package", std::numeric_limits<double>::quiet_NaN()}},
                           {{"CPU Total", 12.5}},
                           {{"CPU Package", std::numeric_limits<double>::infinity()}},
                           {{"CPU Core #1", 4321.0}}});
    EXPECT_EQ(
        metrics_json(metrics, 1700000000),
        R"({"timestamp":1700000000,"data":{)"
        R"("motherboard":[{"hardwareName":"B1","fans":[{"sensorName":"Fan #1","value":900.0}]}],)"
        R"("gpu":[{"hardwareName":"G1","temperature":{"sensorName":"GPU Core","value":55.5},)"
        R"("fans":[],"loads":[{"sensorName":"D3D 3D","value":null}]}],)"
        R"("memory":[{"load":[{"sensorName":"Memory","value":25.0,"total":16.0,"used":4.0,"free":12.0}]}],)"
        R"("cpu":[{"name":"C1","temperatures":[{"sensorName":"CPU Package","value":null}],)"
        R"("logicalProcessors":[{"sensorName":"CPU Total","value":12.5}],)"
        R"("powers":[{"sensorName":"CPU Package","value":null}],)"
        R"("clocks":[{"sensorName":"CPU Core #1","value":4321.0}]}]}})");
}

// An invalid byte in a name is replaced in the output instead of making metrics_json throw. Empty
// groups still appear as empty arrays, and the timestamp 0 is written as given.
TEST(CompanionMetricsJson, TextThatIsNotUtf8IsReplacedNotThrown) {
    Metrics metrics;
    metrics.motherboard.push_back({"Board\xff", {}});
    EXPECT_EQ(metrics_json(metrics, 0),
              "{\"timestamp\":0,\"data\":{\"motherboard\":[{\"hardwareName\":\"Board\xef\xbf\xbd\","
              "\"fans\":[]}],\"gpu\":[],\"memory\":[],\"cpu\":[]}}");
}

}  // namespace
}  // namespace veltra::companion
