#pragma once
// How an asynchronous body waits: its job runs on the blocking pool, and the
// job's result becomes the call's answer.

#include <expected>
#include <functional>
#include <string>

#include "commands/command.hpp"
#include "commands/task_runner.hpp"

namespace veltra::commands {

// Runs `job` on the blocking pool. A value is encoded (encode.hpp) and sent as
// success, an error text is sent unchanged; a job that fails by throwing is
// answered `job_name + "任务失败: " + cause`.
template <class T>
void answer_from_blocking_job(TaskRunner& runner, std::string job_name,
                              std::function<std::expected<T, std::string>()> job,
                              Responder responder);

}  // namespace veltra::commands

#include "commands/blocking_job_impl.hpp"
