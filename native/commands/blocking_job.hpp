#pragma once
// How an asynchronous body waits: its job runs on the blocking pool, and the
// job's result becomes the call's answer.

#include <expected>
#include <functional>
#include <string>

#include "commands/command.hpp"
#include "commands/task_runner.hpp"

namespace veltra::commands {

template <class T>
using Job = std::function<std::expected<T, std::string>()>;

// Runs `job` on the blocking pool and answers with `answer_of_job`.
template <class T>
void answer_from_blocking_job(TaskRunner& runner, std::string job_name, Job<T> job,
                              Responder responder);

// Runs `job` on the calling thread. A value is encoded (encode.hpp) as success,
// an error text is answered unchanged; a job that fails by throwing is
// answered `job_name + "任务失败: " + cause`.
template <class T>
CommandAnswer answer_of_job(const std::string& job_name, const Job<T>& job);

}  // namespace veltra::commands

#include "commands/blocking_job_impl.hpp"
