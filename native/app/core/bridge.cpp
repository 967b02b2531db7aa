/*
 * Routes each page call to exactly one answer through the sink. Calls from a foreign page are
 * refused at once, and framework commands are answered synchronously from the context. Every other
 * call is posted to the bridge's serial command thread, where dispatch parses its arguments and
 * hands a Request to the command dispatcher.
 */
#include "app/core/bridge.hpp"

#include <exception>

#include <nlohmann/json.hpp>

#include "app/core/framework_commands.hpp"
#include "app/core/json_text.hpp"

namespace veltra::app {

namespace {

void deliver(const ReplySink& sink, std::int64_t id, const commands::CommandAnswer& answer) {
    if (answer) {
        sink(BridgeReply{id, true, *answer});
    } else {
        // Error text is encoded as a JSON string, so BridgeReply.json holds valid JSON on both
        // paths.
        sink(BridgeReply{id, false, json_string(answer.error())});
    }
}

}  // namespace

std::string foreign_page_text(std::string_view name) {
    return "Command " + std::string(name) +
           " refused: the calling page is not the application's own page";
}

Bridge::Bridge(const AppContext& context, commands::CommandDispatcher& dispatcher,
               std::shared_ptr<const platform::AppHandle> app, ReplySink sink)
    : context_(context), dispatcher_(dispatcher), app_(std::move(app)), sink_(std::move(sink)) {}

void Bridge::invoke(BridgeCall call) {
    if (!call.own_page) {
        reply(call.id, std::unexpected(foreign_page_text(call.name)));
        return;
    }
    // An empty result means the name is not a framework command, and the call goes on to the
    // command thread.
    if (auto answer = answer_framework_command(context_, call.window, call.name)) {
        reply(call.id, *answer);
        return;
    }
    // The call is moved into the job, which runs later, in posting order with the other calls.
    command_thread_.post([this, call = std::move(call)]() mutable { dispatch(std::move(call)); });
}

void Bridge::dispatch(BridgeCall call) {
    const std::int64_t id = call.id;
    // The answer may come from a worker thread after the bridge is gone: the
    // responder holds its own copy of the sink.
    commands::Responder responder(
        [sink = sink_, id](commands::CommandAnswer answer) { deliver(sink, id, answer); });
    // Parses without exceptions; malformed text yields a discarded value, which is checked next.
    nlohmann::json args = nlohmann::json::parse(call.args_json, nullptr, false);
    if (args.is_discarded()) {
        responder.send(std::unexpected("invalid args for command " + call.name +
                                       ": the arguments are not valid JSON"));
        return;
    }
    // Copied because call.name is moved into the request, and the error texts below still need it.
    const std::string name = call.name;
    commands::Request request{std::move(call.name), std::move(args),
                              commands::CallContext{app_, std::move(call.window)}, responder};
    bool handled = false;
    try {
        handled = dispatcher_.dispatch(std::move(request));
    } catch (const std::exception& failure) {
        responder.send(std::unexpected("command " + name + " failed: " + failure.what()));
        return;
    } catch (...) {
        responder.send(std::unexpected("command " + name + " failed: unknown error"));
        return;
    }
    // false means no handler took the request, so the caller gets the not-found text instead of no
    // answer.
    if (!handled) {
        responder.send(std::unexpected(commands::not_found_text(name)));
    }
}

void Bridge::reply(std::int64_t id, const commands::CommandAnswer& answer) const {
    deliver(sink_, id, answer);
}

}  // namespace veltra::app
