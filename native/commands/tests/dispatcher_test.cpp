/*
 * Tests CommandDispatcher against the command table. SpyCommands registers a recording body for
 * every row, so the table-driven tests can check which calls reached a body and with what decoded
 * values. The argument cases give exact error texts for missing keys, wrong types and out-of-range
 * numbers, and the answer "ran" for valid calls. Other tests check registration rules, how thrown
 * exceptions and body errors are answered, and on which thread sync, queued async and in-place
 * async bodies run.
 */
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "commands/command_table.hpp"
#include "commands/tests/test_support.hpp"

namespace veltra::commands {
namespace {

using nlohmann::json;
using testing::call;

// The JSON text of the string ran. Each spy answers with it, so an answer equal to it means a body
// ran.
constexpr std::string_view ran = "\"ran\"";

// Registers a spy body for every row: it records the call and answers "ran".
class SpyCommands {
  public:
    // Picks register_sync or register_async by each row's kind, since the other kind is refused.
    // The name is captured by value because the loop's string ends with each pass. this is
    // captured, so every body records into this object.
    explicit SpyCommands(CommandDispatcher& dispatcher) {
        for (const CommandSpec& row : command_table()) {
            const std::string name(row.name);
            if (row.kind == CommandKind::Sync) {
                dispatcher.register_sync(
                    name, [this, name](const Arguments& args, const CallContext&) -> CommandAnswer {
                        record(name, args);
                        return std::string(ran);
                    });
            } else {
                dispatcher.register_async(name,
                                          [this, name](Arguments args, CallContext, Responder r) {
                                              record(name, args);
                                              r.send(std::string(ran));
                                          });
            }
        }
    }

    // Returns a copy taken under the lock, so a test can read it while asynchronous bodies on
    // workers may still be recording.
    std::vector<std::pair<std::string, Arguments>> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    // Locked because asynchronous bodies record from worker threads at the same time as other
    // calls.
    void record(const std::string& name, const Arguments& args) {
        std::lock_guard lock(mutex_);
        calls_.emplace_back(name, args);
    }

    std::mutex mutex_;
    std::vector<std::pair<std::string, Arguments>> calls_;
};

class DispatcherTest : public ::testing::Test {
  protected:
    // Declaration order builds the runner first, then the dispatcher that uses it, then the spies
    // that register into the dispatcher.
    TaskRunner runner{2, 2};
    CommandDispatcher dispatcher{runner};
    SpyCommands spies{dispatcher};
};

TEST_F(DispatcherTest, NamesOutsideTheTableAreNotHandled) {
    for (const std::string name :
         {"Scan_hid_devices", "scan_hid_devices ", " scan_hid_devices", "stop_screen_capture",
          "scan_hid", "scan-hid-devices", "", "plugin:app|version"}) {
        // A false has_value means no handler took the call. This holds for case and spacing
        // changes, hyphens, the empty name, a name absent from the table, and a plugin-style name.
        EXPECT_FALSE(call(dispatcher, name, json::object()).has_value()) << name;
    }
    // The explicit length 12 keeps a trailing NUL byte in the name. The name is refused, so it is
    // compared in full and not as a C string.
    EXPECT_FALSE(call(dispatcher, std::string("render_text\0", 12), json{{"text", "a"}}));
    // No spy ran, so none of these names reached any body.
    EXPECT_TRUE(spies.calls().empty());
    EXPECT_EQ(not_found_text("stop_screen_capture"), "Command stop_screen_capture not found");
}

// One case: the command, its arguments as JSON text, and the exact expected answer, either ran or
// an error text.
struct ArgumentCase {
    std::string command;
    std::string args;  // JSON text
    std::string answer;
};

// Builds the shared error prefix. missing nests its reason inside it, so missing("rows", "x")
// gives "invalid args `rows` for command `x`: command x missing required key rows".
std::string invalid(std::string_view key, std::string_view command, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing(std::string_view key, std::string_view command) {
    return invalid(key, command, fmt::format("command {} missing required key {}", command, key));
}

// The argument cases show these rules. Only the first failing key is reported, in the row's order,
// as when rows is given but cols is missing. Snake_case or differently cased keys do not stand in
// for the table's names. Arguments that are not an object have no keys. A command that takes
// nothing accepts any value, such as [1,2].
std::vector<ArgumentCase> argument_cases() {
    const std::string ok(ran);
    const std::string wr = "write_to_hid_device_by_serial";
    const std::string rd = "read_from_hid_device";
    const std::string conn = "connect_hid_device";
    // Wrong kinds give "invalid type" and values out of range give "invalid value". Floats are
    // refused even when integral (2.0), and 1e3 is shown as 1000.0. 2^64 reads as a float, so it
    // is a type error, not a range error. Edge values such as the usize maximum and the i32
    // minimum are accepted. Null or absent optionals and extra keys do not block a call.
    return {
        // missing keys, first one reported
        {"start_screen_capture_preview", "{}", missing("rows", "start_screen_capture_preview")},
        {"start_screen_capture_full", R"({"rows":3})",
         missing("cols", "start_screen_capture_full")},
        {"connect_hid_device_by_serial", R"({"serial_number":"A1"})",
         missing("serialNumber", "connect_hid_device_by_serial")},
        {"log_from_frontend", R"({"Level":"warn","message":"m"})",
         missing("level", "log_from_frontend")},
        {"render_text", "{}", missing("text", "render_text")},
        {wr, R"({"serialNumber":"A1"})", missing("data", wr)},
        // arguments that are not an object have no keys
        {"connect_hid_device_by_serial", R"(["A1"])",
         missing("serialNumber", "connect_hid_device_by_serial")},
        {"connect_hid_device_by_serial", R"("A1")",
         missing("serialNumber", "connect_hid_device_by_serial")},
        {"connect_hid_device_by_serial", "null",
         missing("serialNumber", "connect_hid_device_by_serial")},
        {"scan_hid_devices", "[1,2]", ok},
        // wrong types
        {conn, R"({"vendorId":"123","productId":1})",
         invalid("vendorId", conn, R"(invalid type: string "123", expected u16)")},
        {conn, R"({"vendorId":1,"productId":true})",
         invalid("productId", conn, "invalid type: boolean `true`, expected u16")},
        {conn, R"({"vendorId":"a","productId":"b"})",
         invalid("vendorId", conn, R"(invalid type: string "a", expected u16)")},
        {conn, R"({"vendorId":"q\"\\\n\t","productId":1})",
         invalid("vendorId", conn, R"(invalid type: string "q\"\\\n\t", expected u16)")},
        {"start_screen_capture_preview", R"({"rows":1.5,"cols":2})",
         invalid("rows", "start_screen_capture_preview",
                 "invalid type: floating point `1.5`, expected u32")},
        {"start_screen_capture_preview", R"({"rows":2.0,"cols":2})",
         invalid("rows", "start_screen_capture_preview",
                 "invalid type: floating point `2.0`, expected u32")},
        {"start_screen_capture_preview", R"({"rows":1e3,"cols":2})",
         invalid("rows", "start_screen_capture_preview",
                 "invalid type: floating point `1000.0`, expected u32")},
        {"log_from_frontend", R"({"level":null,"message":"m"})",
         invalid("level", "log_from_frontend", "invalid type: null, expected a string")},
        {"log_from_frontend", R"({"level":"warn","message":7})",
         invalid("message", "log_from_frontend", "invalid type: integer `7`, expected a string")},
        {"log_from_frontend", R"({"level":"warn","message":"m","target":{}})",
         invalid("target", "log_from_frontend", "invalid type: map, expected a string")},
        {"toggle_sampling_bounds_display", R"({"show":1})",
         invalid("show", "toggle_sampling_bounds_display",
                 "invalid type: integer `1`, expected a boolean")},
        {"toggle_sampling_bounds_display", R"({"show":"true"})",
         invalid("show", "toggle_sampling_bounds_display",
                 R"(invalid type: string "true", expected a boolean)")},
        {rd, R"({"deviceKey":"k","bufSize":64,"timeoutMs":true})",
         invalid("timeoutMs", rd, "invalid type: boolean `true`, expected i32")},
        {wr, R"({"serialNumber":"A1","data":{"0":1}})",
         invalid("data", wr, "invalid type: map, expected a sequence")},
        {wr, R"({"serialNumber":"A1","data":"0102"})",
         invalid("data", wr, R"(invalid type: string "0102", expected a sequence)")},
        {wr, R"({"serialNumber":"A1","data":null})",
         invalid("data", wr, "invalid type: null, expected a sequence")},
        {wr, R"({"serialNumber":"A1","data":[1,[2]]})",
         invalid("data", wr, "invalid type: sequence, expected u8")},
        {wr, R"({"serialNumber":"A1","data":[1,null]})",
         invalid("data", wr, "invalid type: null, expected u8")},
        {wr, R"({"serialNumber":"A1","data":[1.0]})",
         invalid("data", wr, "invalid type: floating point `1.0`, expected u8")},
        {wr, R"({"serialNumber":5,"data":[1]})",
         invalid("serialNumber", wr, "invalid type: integer `5`, expected a string")},
        {"parse_gif", R"({"gifPath":"a.gif","width":"40"})",
         invalid("width", "parse_gif", R"(invalid type: string "40", expected u32)")},
        // out of range
        {conn, R"({"vendorId":70000,"productId":1})",
         invalid("vendorId", conn, "invalid value: integer `70000`, expected u16")},
        {conn, R"({"vendorId":-1,"productId":1})",
         invalid("vendorId", conn, "invalid value: integer `-1`, expected u16")},
        {conn, R"({"vendorId":65535,"productId":65536})",
         invalid("productId", conn, "invalid value: integer `65536`, expected u16")},
        {wr, R"({"serialNumber":"A1","data":[1,256]})",
         invalid("data", wr, "invalid value: integer `256`, expected u8")},
        {wr, R"({"serialNumber":"A1","data":[-1]})",
         invalid("data", wr, "invalid value: integer `-1`, expected u8")},
        {"get_hid_feature_report", R"({"deviceKey":"k","reportId":256,"bufSize":1})",
         invalid("reportId", "get_hid_feature_report",
                 "invalid value: integer `256`, expected u8")},
        {rd, R"({"deviceKey":"k","bufSize":-1,"timeoutMs":0})",
         invalid("bufSize", rd, "invalid value: integer `-1`, expected usize")},
        {rd, R"({"deviceKey":"k","bufSize":18446744073709551616,"timeoutMs":0})",
         invalid("bufSize", rd,
                 "invalid type: floating point `18446744073709551616.0`, expected usize")},
        {rd, R"({"deviceKey":"k","bufSize":1,"timeoutMs":2147483648})",
         invalid("timeoutMs", rd, "invalid value: integer `2147483648`, expected i32")},
        {rd, R"({"deviceKey":"k","bufSize":1,"timeoutMs":-2147483649})",
         invalid("timeoutMs", rd, "invalid value: integer `-2147483649`, expected i32")},
        {"start_screen_capture_preview", R"({"rows":4294967296,"cols":1})",
         invalid("rows", "start_screen_capture_preview",
                 "invalid value: integer `4294967296`, expected u32")},
        {"parse_image", R"({"imagePath":"p","width":-5})",
         invalid("width", "parse_image", "invalid value: integer `-5`, expected u32")},
        // valid calls: optionals null or left out, extra keys, limits
        {"parse_gif", R"({"gifPath":"a.gif","width":null})", ok},
        {"render_text", R"({"text":"hi"})", ok},
        {"log_from_frontend", R"({"level":"warn","message":"m","extra":[1,2],"target":null})", ok},
        {conn, R"({"vendorId":0,"productId":65535})", ok},
        {rd, R"({"deviceKey":"k","bufSize":18446744073709551615,"timeoutMs":-2147483648})", ok},
        {wr, R"({"serialNumber":"","data":[]})", ok},
        {"check_autostart", R"({"anything":1})", ok},
    };
}

TEST_F(DispatcherTest, ArgumentsAreTakenWithTheTableRules) {
    std::size_t expected_calls = 0;
    for (const ArgumentCase& c : argument_cases()) {
        // Each case must be handled. The inner expected value holds either the body's answer or
        // the argument error text.
        const auto answer = call(dispatcher, c.command, json::parse(c.args));
        ASSERT_TRUE(answer.has_value()) << c.command;
        // answer is an optional holding a CommandAnswer: *answer tests for success, and **answer
        // is its text.
        const std::string got = *answer ? **answer : answer->error();
        EXPECT_EQ(got, c.answer) << c.command << " " << c.args;
        // A body runs only when every argument was taken.
        expected_calls += c.answer == ran ? 1 : 0;
        EXPECT_EQ(answer->has_value(), c.answer == ran) << c.command << " " << c.args;
    }
    // Every spy record comes from a valid case, so no refused call ran a body.
    EXPECT_EQ(spies.calls().size(), expected_calls);
}

TEST_F(DispatcherTest, BodiesReceiveTheDecodedValues) {
    // The spy keeps each call's Arguments, so the decoded values can be read back after the calls.
    ASSERT_TRUE(call(dispatcher, "render_text", json{{"text", "你好"}, {"scrollOffset", 7}}));
    ASSERT_TRUE(call(dispatcher, "connect_hid_device", json{{"vendorId", 4660}, {"productId", 1}}));
    const auto calls = spies.calls();
    ASSERT_EQ(calls.size(), 2u);

    const Arguments& text = calls[0].second;
    EXPECT_EQ(text.get<std::string>("text"), "你好");
    // Optional keys left out of the payload come back as empty optionals, and a given one comes
    // back as its value.
    EXPECT_EQ(text.get<std::optional<std::uint32_t>>("width"), std::nullopt);
    EXPECT_EQ(text.get<std::optional<std::uint32_t>>("height"), std::nullopt);
    EXPECT_EQ(text.get<std::optional<std::uint32_t>>("scrollOffset"), 7u);

    EXPECT_EQ(calls[1].second.get<std::uint16_t>("vendorId"), 4660);
    // get with a key the row does not declare throws std::out_of_range. Keys use the table's
    // camelCase names, not snake_case.
    EXPECT_THROW((void)calls[1].second.get<std::uint16_t>("vendor_id"), std::out_of_range);
}

TEST_F(DispatcherTest, RawBytesPayloadNamesTheFirstKey) {
    // Builds a fresh payload for each call.
    const auto bytes = [] { return Payload(RawBytes{{1, 2, 3}}); };
    const std::string wr = "write_to_hid_device_by_serial";
    // The error names the first key in the row's argument order.
    EXPECT_EQ(call(dispatcher, wr, bytes()),
              CommandAnswer(std::unexpected(invalid(
                  "serialNumber", wr,
                  "command " + wr +
                      " expected a value for key serialNumber but the IPC call used a bytes "
                      "payload"))));
    EXPECT_EQ(call(dispatcher, "parse_image", bytes()),
              CommandAnswer(std::unexpected(
                  invalid("imagePath", "parse_image",
                          "command parse_image expected a value for key imagePath but the IPC "
                          "call used a bytes payload"))));
    // A command that takes nothing has nothing to refuse.
    EXPECT_EQ(call(dispatcher, "get_capture_status", bytes()), CommandAnswer(std::string(ran)));
    EXPECT_EQ(spies.calls().size(), 1u);
}

TEST(DispatcherRegistration, OnlyTableNamesOfTheRightKindOnce) {
    TaskRunner runner(1, 1);
    CommandDispatcher dispatcher(runner);
    const SyncBody sync = [](const Arguments&, const CallContext&) -> CommandAnswer {
        return "null";
    };
    const AsyncBody async = [](Arguments, CallContext, Responder r) { r.send("null"); };

    // A name outside the table is refused, and so is a table name given the wrong kind:
    // scan_hid_devices is asynchronous, check_autostart synchronous.
    EXPECT_FALSE(dispatcher.register_sync("stop_screen_capture", sync));
    EXPECT_FALSE(dispatcher.register_sync("scan_hid_devices", sync));
    EXPECT_FALSE(dispatcher.register_async("check_autostart", async));
    // An empty body is refused without using up the name, so the next registration with a real
    // body succeeds.
    EXPECT_FALSE(dispatcher.register_sync("check_autostart", SyncBody{}));
    EXPECT_TRUE(dispatcher.register_sync("check_autostart", sync));
    // A second body for a name already registered is refused.
    EXPECT_FALSE(dispatcher.register_sync("check_autostart", sync));
    EXPECT_TRUE(dispatcher.register_async("scan_hid_devices", async));
}

TEST(DispatcherRegistration, TableNameWithoutBodyIsNotHandledNorAnswered) {
    TaskRunner runner(1, 1);
    CommandDispatcher dispatcher(runner);
    auto log = std::make_shared<testing::AnswerLog>();
    for (const std::string name : {"check_autostart", "scan_hid_devices"}) {
        // A table name with no registered body makes dispatch return false and leaves its
        // responder unused, so the log stays empty.
        EXPECT_FALSE(dispatcher.dispatch(
            Request{name, json::object(), testing::test_context(), log->responder()}));
    }
    EXPECT_TRUE(log->answers().empty());
}

TEST(DispatcherBodies, ThrowingBodiesAreAnsweredWithAnErrorText) {
    TaskRunner runner(2, 1);
    CommandDispatcher dispatcher(runner);
    // Bodies throw a std::exception subclass and an int (sync), and a std::logic_error and a
    // double (async).
    dispatcher.register_sync("check_autostart",
                             [](const Arguments&, const CallContext&) -> CommandAnswer {
                                 throw std::runtime_error("boom");
                             });
    dispatcher.register_sync(
        "enable_autostart",
        [](const Arguments&, const CallContext&) -> CommandAnswer { throw 42; });
    dispatcher.register_async("scan_hid_devices", [](Arguments, CallContext, Responder) {
        throw std::logic_error("async boom");
    });
    dispatcher.register_async("start_audio_capture",
                              [](Arguments, CallContext, Responder) { throw 3.5; });

    const struct {
        std::string name;
        std::string text;
    } cases[] = {
        {"check_autostart", "command check_autostart failed: boom"},
        {"enable_autostart", "command enable_autostart failed: unknown error"},
        {"scan_hid_devices", "command scan_hid_devices failed: async boom"},
        {"start_audio_capture", "command start_audio_capture failed: unknown error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(dispatcher, c.name, json::object()), CommandAnswer(std::unexpected(c.text)));
    }
}

TEST(DispatcherBodies, BodyErrorTextIsPassedUnchanged) {
    TaskRunner runner(1, 1);
    CommandDispatcher dispatcher(runner);
    dispatcher.register_sync("read_install_lang",
                             [](const Arguments&, const CallContext&) -> CommandAnswer {
                                 return std::unexpected("读取失败: line\nbreak");
                             });
    // A body's own error text comes back exactly as returned, with non-ASCII text and a newline,
    // and with no prefix added.
    EXPECT_EQ(call(dispatcher, "read_install_lang", json::object()),
              CommandAnswer(std::unexpected("读取失败: line\nbreak")));
}

TEST(DispatcherBodies, SyncRunsInPlaceAsyncReturnsBeforeItsBodyEnds) {
    TaskRunner runner(2, 1);
    CommandDispatcher dispatcher(runner);
    std::thread::id sync_thread;
    dispatcher.register_sync("check_autostart",
                             [&](const Arguments&, const CallContext& context) -> CommandAnswer {
                                 // A sync body runs on the thread that called dispatch. The
                                 // context checked here comes from test_context.
                                 sync_thread = std::this_thread::get_id();
                                 EXPECT_EQ(context.window_label, "main");
                                 EXPECT_NE(context.app, nullptr);
                                 return "true";
                             });
    // The async body waits up to 20 seconds on this gate, and the gate opens only after dispatch
    // returns. If dispatch waited for the body, the wait would time out and saw_gate_open would be
    // false.
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    std::atomic<bool> saw_gate_open{false};
    std::thread::id async_thread;
    dispatcher.register_async(
        "get_audio_spectrum", [&, opened](Arguments, CallContext, Responder responder) {
            async_thread = std::this_thread::get_id();
            saw_gate_open = opened.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
            responder.send("[]");
        });

    EXPECT_EQ(call(dispatcher, "check_autostart", json::object()), CommandAnswer("true"));
    EXPECT_EQ(sync_thread, std::this_thread::get_id());

    auto log = std::make_shared<testing::AnswerLog>();
    EXPECT_TRUE(dispatcher.dispatch(
        Request{"get_audio_spectrum", json::object(), testing::test_context(), log->responder()}));
    gate.set_value();  // only reached if dispatch did not wait for the body
    // Waits until one answer has been logged, since the body answers from another thread.
    ASSERT_TRUE(log->wait_for(1));
    EXPECT_TRUE(saw_gate_open);
    // The queued async body ran on a worker, not on the test thread.
    EXPECT_NE(async_thread, std::this_thread::get_id());
    EXPECT_EQ(log->answers(), std::vector<CommandAnswer>{CommandAnswer("[]")});
}

TEST(DispatcherBodies, AnAsyncBodyStartedInPlaceBeginsOnTheDispatchingThreadAfterItsArguments) {
    TaskRunner runner(2, 1);
    CommandDispatcher dispatcher(runner);
    std::vector<std::uint8_t> started_with;
    std::thread::id body_thread;
    // Starts as a no-op responder, so the body's responder can be copied into it and answered
    // later.
    Responder kept([](CommandAnswer) {});
    ASSERT_TRUE(dispatcher.register_async(
        "write_to_hid_device_by_serial",
        [&](Arguments args, CallContext, Responder responder) {
            body_thread = std::this_thread::get_id();
            started_with = args.get<std::vector<std::uint8_t>>("data");
            kept = responder;  // answered later, as a queued call is
        },
        CommandDispatcher::Start::InPlace));

    auto log = std::make_shared<testing::AnswerLog>();
    EXPECT_TRUE(dispatcher.dispatch(Request{"write_to_hid_device_by_serial",
                                            json{{"serialNumber", "S"}, {"data", {1, 2}}},
                                            testing::test_context(), log->responder()}));
    EXPECT_EQ(body_thread, std::this_thread::get_id());
    EXPECT_EQ(started_with, (std::vector<std::uint8_t>{1, 2}));
    // Nothing is answered until the kept responder sends, so an in-place body may answer after
    // dispatch returns.
    EXPECT_TRUE(log->answers().empty());
    kept.send("2");
    EXPECT_EQ(log->answers(), std::vector<CommandAnswer>{CommandAnswer("2")});

    // Its argument errors are answered in place too.
    EXPECT_TRUE(
        dispatcher.dispatch(Request{"write_to_hid_device_by_serial", json{{"serialNumber", "S"}},
                                    testing::test_context(), log->responder()}));
    // The missing data key is answered before dispatch returns, so the second answer is already
    // logged without any wait.
    ASSERT_EQ(log->answers().size(), 2u);
    EXPECT_FALSE(log->answers()[1].has_value());
}

}  // namespace
}  // namespace veltra::commands
