/*
 * Runs a context builder to completion on one newly created thread with a chosen stack size and
 * returns its result or an error. build_app_context_on_own_thread packs the builder into a Job,
 * and run_with_stack starts the platform thread (_beginthreadex on Windows, pthreads elsewhere)
 * and joins it. On that thread, run_job stores either the context or the exception text in the
 * Job. Because the caller blocks until the thread ends, the Job on the caller's stack outlives
 * every access the thread makes.
 */
#include "app/context/config_thread.hpp"

#include <exception>
#include <limits>
#include <optional>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace veltra::app {
namespace {

constexpr const char* kThreadName = "app-context";  // at most 15 characters on Linux

struct Job {
    ContextBuilder build;
    std::optional<AppContext> context;
    std::string failure;
};

void run_job(Job& job) {
    try {
        // Any exception is caught here, so none leaves the thread entry. Either `context` or
        // `failure` ends up set, never both.
        job.context = job.build();
    } catch (const std::exception& error) {
        job.failure = error.what();
    } catch (...) {
        job.failure = "unknown error";
    }
}

#if defined(_WIN32)
unsigned __stdcall thread_entry(void* argument) {
    run_job(*static_cast<Job*>(argument));
    return 0;
}

bool run_with_stack(Job& job, std::size_t stack_bytes) {
    // _beginthreadex takes the stack size as unsigned, so a larger request is refused instead of
    // being truncated.
    if (stack_bytes > std::numeric_limits<unsigned>::max()) {
        return false;
    }
    // A reservation, not a commitment: the pages are committed as they are used.
    const auto handle = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), &thread_entry,
                                       &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0) {
        return false;
    }
    const auto thread = reinterpret_cast<HANDLE>(handle);
    // Blocks without limit; the Job is read only after the thread has finished.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}
#else
void* thread_entry(void* argument) {
    run_job(*static_cast<Job*>(argument));
    return nullptr;
}

bool run_with_stack(Job& job, std::size_t stack_bytes) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    pthread_t thread{};
    // && skips pthread_create when the stack size is rejected, for example one below the system
    // minimum. The attributes are destroyed in both cases.
    const bool created = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                         pthread_create(&thread, &attributes, &thread_entry, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!created) {
        return false;
    }
#if defined(__linux__)
    pthread_setname_np(thread, kThreadName);
#endif
    pthread_join(thread, nullptr);
    return true;
}
#endif

}  // namespace

std::expected<AppContext, ConfigError> build_app_context_on_own_thread(ContextBuilder build,
                                                                       std::size_t stack_bytes) {
    (void)kThreadName;
    Job job{std::move(build), std::nullopt, {}};
    if (!run_with_stack(job, stack_bytes)) {
        return std::unexpected(ConfigError{ConfigFailure::ThreadNotCreated,
                                           "unable to create thread with 8MiB stack"});
    }
    // An empty context means run_job caught an exception, and `failure` holds its text.
    if (!job.context) {
        return std::unexpected(
            ConfigError{ConfigFailure::BuildFailed,
                        "creating the generated configuration failed fatally: " + job.failure});
    }
    return std::move(*job.context);
}

}  // namespace veltra::app
