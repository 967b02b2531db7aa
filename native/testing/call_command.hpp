#pragma once
// Calls one command through a dispatcher the way the bridge does, for the
// command tests of every module.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/command.hpp"
#include "commands/dispatcher.hpp"
#include "platform/app_handle.hpp"
#include "testing/fake_app.hpp"

namespace veltra::commands::testing {

// The answer of one dispatched call, which may come from another thread.
class PendingAnswer {
  public:
    Responder responder() {
        return Responder([state = state_](CommandAnswer answer) {
            std::scoped_lock lock(state->mutex);
            state->answer = std::move(answer);
            state->arrived.notify_all();
        });
    }

    // The limit only keeps a broken run from hanging.
    CommandAnswer get() const {
        std::unique_lock lock(state_->mutex);
        if (!state_->arrived.wait_for(lock, std::chrono::seconds(20),
                                      [&] { return state_->answer.has_value(); })) {
            return std::unexpected("no answer arrived");
        }
        return *state_->answer;
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable arrived;
        std::optional<CommandAnswer> answer;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Dispatches the call from the main window of `app` and answers at once; the
// answer is collected later. A name the dispatcher does not take fails the test.
inline PendingAnswer start_command(CommandDispatcher& dispatcher, std::string name,
                                   nlohmann::json args = nlohmann::json::object(),
                                   std::shared_ptr<const platform::AppHandle> app =
                                       std::make_shared<platform::testing::FakeApp>()) {
    PendingAnswer answer;
    const std::string shown = name;
    const bool handled =
        dispatcher.dispatch({std::move(name), std::move(args), CallContext{std::move(app), "main"},
                             answer.responder()});
    EXPECT_TRUE(handled) << shown;
    return answer;
}

// Dispatches the call and waits for its answer.
inline CommandAnswer call_command(CommandDispatcher& dispatcher, std::string name,
                                  nlohmann::json args = nlohmann::json::object(),
                                  std::shared_ptr<const platform::AppHandle> app =
                                      std::make_shared<platform::testing::FakeApp>()) {
    return start_command(dispatcher, std::move(name), std::move(args), std::move(app)).get();
}

// Dispatches a call whose command answers before dispatch returns, and
// answers that; an answer that comes later fails the test.
inline CommandAnswer call_sync_command(CommandDispatcher& dispatcher, std::string name,
                                       nlohmann::json args = nlohmann::json::object(),
                                       std::shared_ptr<const platform::AppHandle> app =
                                           std::make_shared<platform::testing::FakeApp>()) {
    auto answer = std::make_shared<std::optional<CommandAnswer>>();
    const std::string shown = name;
    const bool handled = dispatcher.dispatch(
        {std::move(name), std::move(args), CallContext{std::move(app), "main"},
         Responder([answer](CommandAnswer sent) { *answer = std::move(sent); })});
    EXPECT_TRUE(handled) << shown;
    EXPECT_TRUE(answer->has_value())
        << shown << ": a synchronous command answers before dispatch returns";
    return answer->value_or(std::unexpected(std::string("no answer")));
}

// "ok <json>" or "error <text>", so that a failing comparison shows the answer.
inline std::string show(const CommandAnswer& answer) {
    return answer ? "ok " + *answer : "error " + answer.error();
}

}  // namespace veltra::commands::testing
