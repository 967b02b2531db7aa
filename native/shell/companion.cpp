#include "shell/companion.hpp"

#include <mutex>
#include <utility>
#include <vector>

namespace veltra::shell {

namespace {

struct StartedCompanions {
    std::mutex mutex;
    std::vector<platform::ProcessId> ids;
};

StartedCompanions& started_companions() {
    static StartedCompanions started;
    return started;
}

std::vector<platform::ProcessId> take_started_companions() {
    StartedCompanions& started = started_companions();
    std::lock_guard lock(started.mutex);
    return std::exchange(started.ids, {});
}

}  // namespace

void remember_started_companion(platform::ProcessId pid) {
    StartedCompanions& started = started_companions();
    std::lock_guard lock(started.mutex);
    started.ids.push_back(pid);
}

void kill_companion_by_image_name(platform::ProcessRunner& runner) {
    platform::RunOptions options;
    options.output = platform::OutputMode::Discard;
    // Failing (for instance because the companion is not running) is expected.
    (void)runner.run("cmd", {"/c", "taskkill", "/F", "/IM", std::string(companion_image_name)},
                     options);
}

void kill_started_companions(platform::ProcessRunner& runner) {
    for (const platform::ProcessId pid : take_started_companions()) {
        (void)runner.terminate(pid);
    }
}

void kill_companion(platform::ProcessRunner& runner) {
#ifdef _WIN32
    kill_companion_by_image_name(runner);
#else
    kill_started_companions(runner);
#endif
}

}  // namespace veltra::shell
