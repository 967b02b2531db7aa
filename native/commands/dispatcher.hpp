#pragma once
// command_dispatcher: finds a command of the table by its whole name, takes its
// arguments and runs its body in place (kind S) or as a task (kind A).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command.hpp"
#include "commands/command_table.hpp"
#include "commands/task_runner.hpp"

namespace veltra::commands {

// The arguments as the bridge delivered them: a JSON value (normally an object)
// or a raw bytes payload, which no command of the table accepts.
struct RawBytes {
    std::vector<std::uint8_t> bytes;
};
using Payload = std::variant<nlohmann::json, RawBytes>;

struct Request {
    std::string name;
    Payload args;
    CallContext context;
    Responder responder;
};

// "Command " + name + " not found": what the bridge answers for a request the
// dispatcher did not handle.
std::string not_found_text(std::string_view name);

// "command " + name + " failed: " + cause: the answer of a body that threw.
std::string failure_text(std::string_view command, std::string_view cause);

class CommandDispatcher {
  public:
    explicit CommandDispatcher(TaskRunner& runner);
    // With another table than the command table (tests, benchmarks); `table`
    // must outlive the dispatcher and the tasks it starts.
    CommandDispatcher(TaskRunner& runner, std::span<const CommandSpec> table);
    ~CommandDispatcher();
    CommandDispatcher(const CommandDispatcher&) = delete;
    CommandDispatcher& operator=(const CommandDispatcher&) = delete;

    // A module registers the bodies it owns, before the first dispatch (the
    // dispatcher takes no lock). Registration fails (false) for a name that is
    // not in the table, whose kind differs, or that already has a body.
    bool register_sync(std::string_view name, SyncBody body);
    // An asynchronous body starts as a task on a worker, unless it is started
    // in place: then its arguments are taken and the body begins on the
    // dispatching thread, so that calls join the body's own queues in the
    // order they came. Such a body must not wait: it hands its work on.
    enum class Start { AsTask, InPlace };
    bool register_async(std::string_view name, AsyncBody body, Start start = Start::AsTask);

    // True when the request was handled: it is then answered exactly once
    // through its responder. False for a name outside the table and for a
    // table name whose body has not been registered; nothing is answered then.
    bool dispatch(Request request);

    // The commands that have a body, in table order, each with the kind of
    // body it was given.
    struct Registered {
        std::string_view name;
        CommandKind kind;
    };
    std::vector<Registered> registered() const;

    TaskRunner& runner() { return runner_; }

  private:
    struct Entry;
    TaskRunner& runner_;
    std::span<const CommandSpec> table_;
    std::vector<Entry> entries_;  // one per row of the command table
};

}  // namespace veltra::commands
