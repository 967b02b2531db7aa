#pragma once
// Building AppContext on a thread of its own with a large stack, as the start
// sequence requires; std::thread cannot choose its stack size.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "app/context/app_context.hpp"

namespace veltra::app {

inline constexpr std::size_t kConfigThreadStackBytes = std::size_t{8} * 1024 * 1024;

enum class ConfigFailure {
    ThreadNotCreated,  // fatal: "unable to create thread with 8MiB stack"
    BuildFailed,       // fatal: one line on standard error, exit code 101
};

struct ConfigError {
    ConfigFailure kind;
    std::string message;  // the line to print
};

using ContextBuilder = std::function<AppContext()>;

// Runs `build` on a new thread with a stack of `stack_bytes` and waits for it.
// An exception leaving `build` is the thread's fatal error.
std::expected<AppContext, ConfigError> build_app_context_on_own_thread(
    ContextBuilder build = build_app_context, std::size_t stack_bytes = kConfigThreadStackBytes);

}  // namespace veltra::app
