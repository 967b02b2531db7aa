#pragma once
// Helpers shared by the command tests: an answer collector and a call context.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "commands/command.hpp"
#include "commands/dispatcher.hpp"
#include "platform/app_handle.hpp"

// Readable answers in test failure messages.
namespace std {
inline void PrintTo(const expected<string, string>& answer, ostream* out) {
    *out << (answer ? "ok " + *answer : "err " + answer.error());
}
}  // namespace std

namespace veltra::commands::testing {

class FixedAppHandle : public platform::AppHandle {
  public:
    std::optional<std::filesystem::path> resource_dir() const override {
        return std::filesystem::path("resources-of-test");
    }
};

inline CallContext test_context() {
    return CallContext{std::make_shared<FixedAppHandle>(), "main"};
}

// Collects the answers sent through its responders, from any thread. Made with
// std::make_shared: a responder keeps its log alive.
class AnswerLog : public std::enable_shared_from_this<AnswerLog> {
  public:
    Responder responder() {
        return Responder([self = shared_from_this()](CommandAnswer answer) {
            {
                std::lock_guard lock(self->mutex_);
                self->answers_.push_back(std::move(answer));
            }
            self->arrived_.notify_all();
        });
    }

    // Waits until `count` answers are in. The limit only keeps a broken run
    // from hanging; it is far above any real wait.
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return answers_.size() >= count; });
    }

    std::vector<CommandAnswer> answers() {
        std::lock_guard lock(mutex_);
        return answers_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<CommandAnswer> answers_;
};

// Dispatches one request and waits for its answer; nullopt when the dispatcher
// did not handle it.
inline std::optional<CommandAnswer> call(CommandDispatcher& dispatcher, std::string name,
                                         Payload args) {
    auto log = std::make_shared<AnswerLog>();
    Request request{std::move(name), std::move(args), test_context(), log->responder()};
    if (!dispatcher.dispatch(std::move(request))) {
        return std::nullopt;
    }
    if (!log->wait_for(1)) {
        return CommandAnswer(std::unexpected("no answer arrived"));
    }
    return log->answers().front();
}

}  // namespace veltra::commands::testing
