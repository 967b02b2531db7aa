/*
 * Routes a request to the body registered for its table row, decoding the arguments first and
 * turning thrown exceptions into error answers. The constructor makes one Entry per row at the
 * same index, so the index from find_command selects both row and entry. register_sync and
 * register_async fill an entry once. dispatch then runs sync bodies on the calling thread, and
 * async bodies either in place or as a task on the runner.
 */
#include "commands/dispatcher.hpp"

#include <exception>
#include <utility>

#include "commands/decode.hpp"

namespace veltra::commands {

// row points into table_. Only the body matching the row's kind can be set, and start applies only
// to the async one.
struct CommandDispatcher::Entry {
    const CommandSpec* row = nullptr;
    SyncBody sync;
    AsyncBody async;
    Start start = Start::AsTask;
};

std::string failure_text(std::string_view command, std::string_view cause) {
    return "command " + std::string(command) + " failed: " + std::string(cause);
}

namespace {

// Runs `call`; an exception becomes an error text instead of leaving the body.
template <class Call>
CommandAnswer answer_guarded(std::string_view command, Call&& call) {
    try {
        // Example: a body of command x that throws std::runtime_error("busy") is answered with
        // "command x failed: busy".
        return call();
    } catch (const std::exception& failure) {
        return std::unexpected(failure_text(command, failure.what()));
    } catch (...) {
        return std::unexpected(failure_text(command, "unknown error"));
    }
}

void run_sync(const CommandSpec& row, const SyncBody& body, Request& request) {
    auto arguments = decode_arguments(row, request.args);
    // A decoding failure is answered with the whole "invalid args" text, and the body is never
    // called.
    if (!arguments) {
        request.responder.send(std::unexpected(std::move(arguments.error())));
        return;
    }
    request.responder.send(
        answer_guarded(row.name, [&] { return body(*arguments, request.context); }));
}

void run_async(const CommandSpec& row, const AsyncBody& body, Request& request) {
    auto arguments = decode_arguments(row, request.args);
    if (!arguments) {
        request.responder.send(std::unexpected(std::move(arguments.error())));
        return;
    }
    // The body answers when its work ends; it only answers here if it throws
    // while starting (a later answer from the body is then ignored).
    auto started = answer_guarded(row.name, [&]() -> CommandAnswer {
        body(std::move(*arguments), std::move(request.context), request.responder);
        return {};
    });
    if (!started) {
        request.responder.send(std::move(started));
    }
}

}  // namespace

std::string not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

CommandDispatcher::CommandDispatcher(TaskRunner& runner)
    : CommandDispatcher(runner, command_table()) {}

CommandDispatcher::CommandDispatcher(TaskRunner& runner, std::span<const CommandSpec> table)
    : runner_(runner), table_(table) {
    // entries_[i] belongs to table_[i], which is what lets dispatch index entries_ with
    // find_command's result.
    entries_.reserve(table_.size());
    for (const CommandSpec& row : table_) {
        entries_.push_back(Entry{&row, {}, {}, Start::AsTask});
    }
}

// Defaulted here, where Entry is a complete type, since destroying the vector of entries needs its
// definition.
CommandDispatcher::~CommandDispatcher() = default;

bool CommandDispatcher::register_sync(std::string_view name, SyncBody body) {
    const auto index = find_command(table_, name);
    // An empty body or an unknown name is refused. A second registration for the same name is
    // refused below, so the first one stays.
    if (!index || !body) {
        return false;
    }
    Entry& entry = entries_[*index];
    if (entry.row->kind != CommandKind::Sync || entry.sync) {
        return false;
    }
    entry.sync = std::move(body);
    return true;
}

bool CommandDispatcher::register_async(std::string_view name, AsyncBody body, Start start) {
    const auto index = find_command(table_, name);
    if (!index || !body) {
        return false;
    }
    Entry& entry = entries_[*index];
    if (entry.row->kind != CommandKind::Async || entry.async) {
        return false;
    }
    entry.async = std::move(body);
    entry.start = start;
    return true;
}

bool CommandDispatcher::dispatch(Request request) {
    const auto index = find_command(table_, request.name);
    // On false, the request and its responder are dropped unanswered, leaving the answer to the
    // caller.
    if (!index) {
        return false;
    }
    const Entry& entry = entries_[*index];
    const CommandSpec& row = *entry.row;
    if (row.kind == CommandKind::Sync) {
        if (!entry.sync) {
            return false;
        }
        run_sync(row, entry.sync, request);
        return true;
    }
    if (!entry.async) {
        return false;
    }
    if (entry.start == Start::InPlace) {
        run_async(row, entry.async, request);
        return true;
    }
    // The task holds its own copy of the body, so it may outlive the dispatcher.
    runner_.spawn([&row, body = entry.async, request = std::move(request)]() mutable {
        run_async(row, body, request);
    });
    return true;
}

std::vector<CommandDispatcher::Registered> CommandDispatcher::registered() const {
    std::vector<Registered> bodies;
    for (const Entry& entry : entries_) {
        // An entry holds at most one body, since registration checks the row's kind.
        if (entry.sync) {
            bodies.push_back({entry.row->name, CommandKind::Sync});
        } else if (entry.async) {
            bodies.push_back({entry.row->name, CommandKind::Async});
        }
    }
    return bodies;
}

}  // namespace veltra::commands
