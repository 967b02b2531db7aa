#pragma once
// The page's calls, as the web view's bridge delivers them: the framework's
// own commands are answered here, the rest go to the command dispatcher on
// one command thread, so that no command runs on the GUI thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/context/app_context.hpp"
#include "app/core/serial_executor.hpp"
#include "commands/dispatcher.hpp"
#include "platform/app_handle.hpp"

namespace veltra::app {

struct BridgeReply {
    std::int64_t id = 0;
    bool ok = false;
    std::string json;  // the value, or the error text as a JSON string
};

// Called once per call, from whichever thread finished it.
using ReplySink = std::function<void(BridgeReply)>;

struct BridgeCall {
    std::int64_t id = 0;
    std::string window;     // label of the calling window
    bool own_page = false;  // the calling page is served from the application's origin
    std::string name;
    std::string args_json;
};

// "Command NAME refused: the calling page is not the application's own page"
std::string foreign_page_text(std::string_view name);

class Bridge {
  public:
    Bridge(const AppContext& context, commands::CommandDispatcher& dispatcher,
           std::shared_ptr<const platform::AppHandle> app, ReplySink sink);

    // Answers exactly once through the sink, possibly before returning.
    void invoke(BridgeCall call);

  private:
    void dispatch(BridgeCall call);
    void reply(std::int64_t id, const commands::CommandAnswer& answer) const;

    const AppContext& context_;
    commands::CommandDispatcher& dispatcher_;
    std::shared_ptr<const platform::AppHandle> app_;
    ReplySink sink_;
    SerialExecutor command_thread_;  // last: its jobs use the members above
};

}  // namespace veltra::app
