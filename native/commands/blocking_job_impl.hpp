#pragma once
// Template body of answer_from_blocking_job; included by blocking_job.hpp.

#include <exception>
#include <type_traits>
#include <utility>

#include "commands/blocking_job.hpp"
#include "commands/encode.hpp"

namespace veltra::commands {

template <class T>
void answer_from_blocking_job(TaskRunner& runner, std::string job_name,
                              std::function<std::expected<T, std::string>()> job,
                              Responder responder) {
    runner.spawn_blocking(
        [name = std::move(job_name), job = std::move(job), responder = std::move(responder)] {
            try {
                responder.send(encode_result(job()));
            } catch (const std::exception& failure) {
                responder.send(std::unexpected(name + "任务失败: " + failure.what()));
            } catch (...) {
                responder.send(std::unexpected(name + "任务失败: unknown error"));
            }
        });
}

}  // namespace veltra::commands
