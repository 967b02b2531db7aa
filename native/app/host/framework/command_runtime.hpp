#pragma once
// The command side of the application: the dispatcher with its task runner,
// and the bridges of the windows. Its threads are never joined: they end with
// the process, so it is made once and outlives the GUI.

#include <memory>
#include <mutex>
#include <vector>

#include "app/core/bridge.hpp"
#include "commands/dispatcher.hpp"
#include "commands/task_runner.hpp"

namespace veltra::app::framework {

class CommandRuntime {
  public:
    CommandRuntime();
    CommandRuntime(const CommandRuntime&) = delete;
    CommandRuntime& operator=(const CommandRuntime&) = delete;

    commands::CommandDispatcher& dispatcher() { return dispatcher_; }

    // A bridge for one window, kept as long as the runtime.
    Bridge& open_bridge(const AppContext& context, std::shared_ptr<const platform::AppHandle> app,
                        ReplySink sink);

  private:
    commands::TaskRunner runner_;
    commands::CommandDispatcher dispatcher_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Bridge>> bridges_;
};

}  // namespace veltra::app::framework
