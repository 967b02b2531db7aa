/*
 * Turns a job's value, error text or thrown exception into a CommandAnswer. It hands that work to
 * the runner's blocking pool with the name, job and responder moved into the task, so the answer
 * is sent from the pool thread once the job ends. Because answer_of_job catches every exception,
 * none escapes into the pool.
 */
#pragma once
// Template bodies of blocking_job.hpp; included by it.

#include <exception>
#include <utility>

#include "commands/blocking_job.hpp"
#include "commands/encode.hpp"

namespace veltra::commands {

template <class T>
CommandAnswer answer_of_job(const std::string& job_name, const Job<T>& job) {
    try {
        return encode_result(job());
    } catch (const std::exception& failure) {
        return std::unexpected(job_name + "任务失败: " + failure.what());
    } catch (...) {
        return std::unexpected(job_name + "任务失败: unknown error");
    }
}

template <class T>
void answer_from_blocking_job(TaskRunner& runner, std::string job_name, Job<T> job,
                              Responder responder) {
    runner.spawn_blocking(
        [name = std::move(job_name), job = std::move(job), responder = std::move(responder)] {
            responder.send(answer_of_job<T>(name, job));
        });
}

}  // namespace veltra::commands
