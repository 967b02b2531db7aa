#pragma once
// A ProcessRunner for tests: records every call and answers from a script
// instead of starting anything.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process_runner.hpp"

namespace veltra::platform::testing {

struct RecordedRun {
    std::string program;
    std::vector<std::string> arguments;
    RunOptions options;

    // The program followed by its arguments, handy for comparisons.
    std::vector<std::string> argv() const {
        std::vector<std::string> all{program};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    }
};

inline ProcessResult exited(int exit_code, std::string stdout_bytes = {},
                            std::string stderr_bytes = {}) {
    return ProcessResult{exit_code, std::move(stdout_bytes), std::move(stderr_bytes)};
}

class ScriptedRunner final : public ProcessRunner {
  public:
    using Handler = std::function<RunResult(const RecordedRun&)>;

    // Answers are used in order, one per run; once they are used up every run
    // gets the fallback (by default: exit code 0, no output).
    void then(RunResult answer) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
    }
    void otherwise(Handler fallback) {
        std::lock_guard lock(mutex_);
        fallback_ = std::move(fallback);
    }
    void detached_answer(std::expected<ProcessId, std::string> answer) {
        std::lock_guard lock(mutex_);
        detached_answer_ = std::move(answer);
    }

    RunResult run(const std::string& program, const std::vector<std::string>& arguments,
                  const RunOptions& options = {}) override {
        std::lock_guard lock(mutex_);
        runs_.push_back(RecordedRun{program, arguments, options});
        if (!answers_.empty()) {
            RunResult answer = std::move(answers_.front());
            answers_.pop_front();
            return answer;
        }
        return fallback_ ? fallback_(runs_.back()) : RunResult(exited(0));
    }

    std::expected<ProcessId, std::string> start_detached(const std::string& program,
                                                         const std::vector<std::string>& arguments,
                                                         ExitHandler on_exit = {}) override {
        std::lock_guard lock(mutex_);
        detached_.push_back(RecordedRun{program, arguments, {}});
        exit_handlers_.push_back(std::move(on_exit));
        return detached_answer_;
    }

    // Tells the `index`th detached start's handler (if it gave one) that its
    // child ended as `exit` says; false when there is no such start.
    bool end_detached(std::size_t index, const DetachedExit& exit) {
        ExitHandler handler;
        {
            std::lock_guard lock(mutex_);
            if (index >= exit_handlers_.size()) {
                return false;
            }
            handler = exit_handlers_[index];
        }
        if (handler) {
            handler(exit);
        }
        return true;
    }

    std::expected<void, std::string> terminate(ProcessId pid) override {
        std::lock_guard lock(mutex_);
        terminated_.push_back(pid);
        return {};
    }

    std::vector<RecordedRun> runs() const {
        std::lock_guard lock(mutex_);
        return runs_;
    }
    std::vector<RecordedRun> detached() const {
        std::lock_guard lock(mutex_);
        return detached_;
    }
    std::vector<ProcessId> terminated() const {
        std::lock_guard lock(mutex_);
        return terminated_;
    }

  private:
    mutable std::mutex mutex_;
    std::deque<RunResult> answers_;
    Handler fallback_;
    std::expected<ProcessId, std::string> detached_answer_ = ProcessId{4242};
    std::vector<RecordedRun> runs_;
    std::vector<RecordedRun> detached_;
    std::vector<ExitHandler> exit_handlers_;
    std::vector<ProcessId> terminated_;
};

// The command lines the runner was asked to run, in order.
inline std::vector<std::vector<std::string>> argvs(const ScriptedRunner& runner) {
    std::vector<std::vector<std::string>> all;
    for (const RecordedRun& run : runner.runs()) {
        all.push_back(run.argv());
    }
    return all;
}

}  // namespace veltra::platform::testing
