/*
 * Runs the Bridge against a real CommandDispatcher on a TaskRunner. Each case registers command
 * bodies on the dispatcher, then calls start() to build the Bridge with a FixedApp and the Replies
 * sink. It then calls invoke and waits for replies by id. The cases cover calls the bridge answers
 * or refuses itself, the thread and order of sync commands, async replies from foreign threads,
 * escaping of error text, and argument errors raised by the dispatcher.
 */
#include "app/core/bridge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "commands/task_runner.hpp"

namespace veltra::app {
namespace {

using namespace std::chrono_literals;

class FixedApp : public platform::AppHandle {
  public:
    // A fixed resource folder lets a command body check that the app handle in its context came
    // through.
    std::optional<std::filesystem::path> resource_dir() const override { return "/opt/app"; }
};

// Collects replies from any thread; waits are bounded only so that a broken
// bridge fails the test instead of hanging it.
class Replies {
  public:
    ReplySink sink() {
        // The lambda captures this. Replies therefore has to outlive every sink it hands out.
        return [this](BridgeReply reply) {
            std::lock_guard lock(mutex_);
            // order_ records every arrival, even a repeated id. emplace does not overwrite, so
            // replies_ keeps the first reply for an id.
            order_.push_back(reply.id);
            replies_.emplace(reply.id, std::move(reply));
            arrived_.notify_all();
        };
    }
    BridgeReply wait(std::int64_t id) {
        std::unique_lock lock(mutex_);
        // After 10 s without the reply, this records a failure and returns a default BridgeReply,
        // so the remaining checks still run.
        const bool arrived = arrived_.wait_for(lock, 10s, [&] { return replies_.contains(id); });
        EXPECT_TRUE(arrived) << "no reply for call " << id;
        return arrived ? replies_.at(id) : BridgeReply{};
    }
    bool has(std::int64_t id) {
        std::lock_guard lock(mutex_);
        return replies_.contains(id);
    }
    std::vector<std::int64_t> order() {
        std::lock_guard lock(mutex_);
        return order_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<std::int64_t, BridgeReply> replies_;
    std::vector<std::int64_t> order_;
};

class BridgeTest : public ::testing::Test {
  protected:
    BridgeCall call(std::int64_t id, std::string name, std::string args = "{}") {
        // The true flag marks the call as coming from the application's own page. Case 6 passes
        // false and is refused.
        return BridgeCall{id, "main", true, std::move(name), std::move(args)};
    }

    const AppContext context_ = build_app_context();
    commands::TaskRunner runner_{2, 2};
    commands::CommandDispatcher dispatcher_{runner_};
    // Declared before bridge_, so it is destroyed after the bridge and its sink.
    Replies replies_;
    // Declared after what it uses, so its command thread ends first.
    std::unique_ptr<Bridge> bridge_;

    void start() {
        // Bodies are registered on dispatcher_ before this is called.
        bridge_ = std::make_unique<Bridge>(context_, dispatcher_, std::make_shared<FixedApp>(),
                                           replies_.sink());
    }
};

TEST_F(BridgeTest, AnswersOfTheBridgeItself) {
    std::atomic<int> body_runs{0};
    dispatcher_.register_sync("read_install_lang", [&](const auto&, const auto&) {
        ++body_runs;
        return commands::CommandAnswer("\"zh\"");
    });
    start();
    struct Case {
        BridgeCall call;
        bool ok;
        std::string json;
    };
    // Case 1 is answered from the context's version. Case 3 shows that names are matched
    // case-sensitively. Case 4 is a known name with no registered body. Case 5 is a plugin command
    // that is not allowed. Case 6 comes from a foreign page. Case 7's argument text is not JSON.
    // Cases 2 to 7 are answered with a JSON string of the error, and only case 8 reaches the body.
    const Case cases[] = {
        {call(1, "plugin:app|version"), true, "\"2.4.9\""},
        {call(2, "nope"), false, "\"Command nope not found\""},
        {call(3, "Read_install_lang"), false, "\"Command Read_install_lang not found\""},
        {call(4, "check_autostart"), false, "\"Command check_autostart not found\""},
        {call(5, "plugin:shell|execute"), false, "\"Command plugin:shell|execute not allowed\""},
        {BridgeCall{6, "main", false, "read_install_lang", "{}"}, false,
         "\"Command read_install_lang refused: the calling page is not the application's own "
         "page\""},
        {call(7, "read_install_lang", "{not json"), false,
         "\"invalid args for command read_install_lang: the arguments are not valid JSON\""},
        {call(8, "read_install_lang"), true, "\"zh\""},
    };
    for (const Case& c : cases) {
        // Each call waits for its own reply before the next, so body_runs counts exactly the calls
        // that got through.
        bridge_->invoke(c.call);
        const BridgeReply reply = replies_.wait(c.call.id);
        EXPECT_EQ(reply.ok, c.ok) << c.call.name;
        EXPECT_EQ(reply.json, c.json) << c.call.name;
    }
    EXPECT_EQ(body_runs, 1) << "only the well-formed call from our page reaches the body";
}

TEST_F(BridgeTest, SyncCommandsRunInOrderOnOneThreadThatIsNotTheCaller) {
    std::promise<void> release;
    // Every body waits on this shared future. The first call therefore blocks until the loop has
    // handed over all 20 calls.
    std::shared_future<void> released = release.get_future().share();
    std::mutex mutex;
    std::set<std::thread::id> threads;
    dispatcher_.register_sync("check_pawnio_driver", [&](const auto&, const auto& context) {
        released.wait();
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
        EXPECT_EQ(context.window_label, "main");
        EXPECT_EQ(context.app->resource_dir(), std::filesystem::path("/opt/app"));
        return commands::CommandAnswer("true");
    });
    start();
    for (std::int64_t id = 1; id <= 20; ++id) {
        bridge_->invoke(call(id, "check_pawnio_driver"));
    }
    // Every call was taken while the first one still blocks: the caller
    // (the GUI thread in the host) is never held up by a command.
    EXPECT_FALSE(replies_.has(1));
    // Releasing the future lets the first body finish, and the rest follow.
    release.set_value();
    for (std::int64_t id = 1; id <= 20; ++id) {
        EXPECT_TRUE(replies_.wait(id).ok);
    }
    // Replies arrive in the order the calls were made, so sync commands are not overlapped or
    // reordered.
    EXPECT_EQ(replies_.order(),
              (std::vector<std::int64_t>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                         11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
    // All 20 bodies ran on a single thread id, and it is not the one that called invoke.
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

TEST_F(BridgeTest, AsyncAnswersAndErrorTextsArriveAsJson) {
    dispatcher_.register_async("scan_hid_devices", [](auto, auto, commands::Responder responder) {
        // The responder is copied into a detached thread and answers from there, after the
        // registration has returned.
        std::thread([responder] { responder.send(commands::CommandAnswer("[]")); }).detach();
    });
    dispatcher_.register_sync("read_install_lang", [](const auto&, const auto&) {
        // The error text holds a lone 0xff byte and double quotes. The reply carries it as a JSON
        // string with the byte replaced by U+FFFD (EF BF BD) and the quotes escaped.
        return commands::CommandAnswer(std::unexpected(std::string("读取失败: \xff\"x\"")));
    });
    start();
    bridge_->invoke(call(1, "scan_hid_devices"));
    bridge_->invoke(call(2, "read_install_lang"));
    bridge_->invoke(call(3, "log_from_frontend", "{\"message\":\"m\"}"));
    EXPECT_EQ(replies_.wait(1).json, "[]");
    const BridgeReply error = replies_.wait(2);
    EXPECT_FALSE(error.ok);
    EXPECT_EQ(error.json, "\"读取失败: \xEF\xBF\xBD\\\"x\\\"\"");
    // A table command without a registered body is not found, whatever its arguments.
    EXPECT_EQ(replies_.wait(3).json, "\"Command log_from_frontend not found\"");
}

TEST_F(BridgeTest, ArgumentErrorsOfTheDispatcherPassThrough) {
    bool ran = false;
    dispatcher_.register_sync("toggle_sampling_bounds_display", [&](const auto&, const auto&) {
        ran = true;
        return commands::CommandAnswer("null");
    });
    start();
    // The argument text "[]" lacks the key show that the command needs. The dispatcher's message
    // is passed on as a JSON string error, and the body never runs.
    bridge_->invoke(call(1, "toggle_sampling_bounds_display", "[]"));
    const BridgeReply reply = replies_.wait(1);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json,
              "\"invalid args `show` for command `toggle_sampling_bounds_display`: command "
              "toggle_sampling_bounds_display missing required key show\"");
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace veltra::app
