/*
 * Makes the command dispatcher over a task runner and keeps each window's bridge until the runtime
 * ends.
 */
#include "app/host/framework/command_runtime.hpp"

namespace veltra::app::framework {

// runner_ is declared before dispatcher_, so it already exists when the dispatcher takes it.
CommandRuntime::CommandRuntime() : runner_(), dispatcher_(runner_) {}

Bridge& CommandRuntime::open_bridge(const AppContext& context,
                                    std::shared_ptr<const platform::AppHandle> app,
                                    ReplySink sink) {
    // Each bridge sits behind its own pointer, so the returned reference stays valid as the vector
    // grows.
    std::lock_guard lock(mutex_);
    bridges_.push_back(
        std::make_unique<Bridge>(context, dispatcher_, std::move(app), std::move(sink)));
    return *bridges_.back();
}

}  // namespace veltra::app::framework
