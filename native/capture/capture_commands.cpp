/*
 * Registers the eight synchronous capture commands with a dispatcher and routes each one to its
 * capture-control or overlay function. Each handler encodes the function's result as its answer.
 * Handlers never hold a capture system directly. They call a source function on every request:
 * either the lazily created process-wide one, or a caller-supplied system kept alive by the
 * source. State commands use only the system source, and the overlay commands also take an overlay
 * source.
 */
#include "capture/capture_commands.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "capture/capture_control.hpp"
#include "commands/encode.hpp"

namespace veltra::capture {
namespace {

using commands::Arguments;
using commands::CallContext;
using commands::CommandAnswer;
using commands::encode_result;

using SystemSource = std::function<const std::shared_ptr<CaptureSystem>&()>;
using OverlaySource = std::function<SamplingOverlay&()>;

// Reads rows and cols as required arguments. The frequency is optional, so when it is absent the
// start keeps the stored frame interval.
StartRequest start_request(const Arguments& args) {
    return {args.get<std::uint32_t>("rows"), args.get<std::uint32_t>("cols"),
            args.get<std::optional<std::uint32_t>>("frequency")};
}

// Each lambda captures its own copy of the source, so calling the source on every request is what
// makes the process-wide system get created on the first command rather than at registration.
void register_state_commands(commands::CommandDispatcher& dispatcher, SystemSource system) {
    dispatcher.register_sync("start_screen_capture_preview",
                             [system](const Arguments& args, const CallContext&) -> CommandAnswer {
                                 return encode_result(start_screen_capture(
                                     system(), SamplingMode::Edges, start_request(args)));
                             });
    dispatcher.register_sync("start_screen_capture_full",
                             [system](const Arguments& args, const CallContext&) -> CommandAnswer {
                                 return encode_result(start_screen_capture(
                                     system(), SamplingMode::Full, start_request(args)));
                             });
    dispatcher.register_sync("stop_screen_capture_preview",
                             [system](const Arguments&, const CallContext&) -> CommandAnswer {
                                 return encode_result(stop_screen_capture_preview(*system()));
                             });
    dispatcher.register_sync("get_screen_colors_snapshot",
                             [system](const Arguments&, const CallContext&) -> CommandAnswer {
                                 return encode_result(get_screen_colors_snapshot(*system()));
                             });
    dispatcher.register_sync("get_capture_status",
                             [system](const Arguments&, const CallContext&) -> CommandAnswer {
                                 return encode_result(get_capture_status(*system()));
                             });
    dispatcher.register_sync("get_sampling_bounds",
                             [system](const Arguments&, const CallContext&) -> CommandAnswer {
                                 return encode_result(get_sampling_bounds(*system()));
                             });
}

// The toggle passes the system's state lock to the overlay, so showing the bounds can depend on
// the capture state.
void register_overlay_commands(commands::CommandDispatcher& dispatcher, SystemSource system,
                               OverlaySource overlay) {
    dispatcher.register_sync(
        "toggle_sampling_bounds_display",
        [system, overlay](const Arguments& args, const CallContext&) -> CommandAnswer {
            // The source is called at the moment of the command, so the toggle always sees the
            // current system, even when it is the lazily created one.
            return encode_result(overlay().toggle(system()->state(), args.get<bool>("show")));
        });
    // It never touches the capture state.
    dispatcher.register_sync("update_sampling_bounds_display",
                             [overlay](const Arguments&, const CallContext&) -> CommandAnswer {
                                 overlay().update();
                                 // Answers the literal text null rather than an encoded result,
                                 // because update returns nothing.
                                 return std::string("null");
                             });
}

}  // namespace

// The function itself converts to a SystemSource, so the process-wide system is fetched on each
// command rather than now.
void register_capture_commands(commands::CommandDispatcher& dispatcher) {
    register_state_commands(dispatcher, &CAPTURE_STATE);
    register_overlay_commands(dispatcher, &CAPTURE_STATE, &SAMPLING_OVERLAY);
}

void register_capture_commands(commands::CommandDispatcher& dispatcher,
                               std::shared_ptr<CaptureSystem> system, SamplingOverlay& overlay) {
    // The lambda owns the shared pointer and returns a reference to its own member. That reference
    // stays valid for as long as each handler's copy of the source lives.
    SystemSource source = [system = std::move(system)]() -> const std::shared_ptr<CaptureSystem>& {
        return system;
    };
    register_state_commands(dispatcher, source);
    // Captures the overlay by reference, so the overlay is not kept alive by the handlers.
    register_overlay_commands(dispatcher, source,
                              [&overlay]() -> SamplingOverlay& { return overlay; });
}

}  // namespace veltra::capture
