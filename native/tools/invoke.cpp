// invoke: runs commands from the command line. Reads one request per line on
// standard input, {"name": ..., "args": ...}, and prints one answer per
// request, in order: {"ok":<value>} or {"err":"<text>"}.

#include <cstdio>
#include <expected>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "command_set/command_set.hpp"
#include "commands/dispatcher.hpp"
#include "commands/encode.hpp"
#include "commands/task_runner.hpp"
#include "logger/file_logger.hpp"
#include "platform/app_handle.hpp"
#include "platform/folders.hpp"

namespace veltra::tools {
namespace {

using commands::CommandAnswer;
using nlohmann::json;

// The resource folder of this client is the folder of its executable.
class ExecutableFolderApp : public platform::AppHandle {
  public:
    // No folder when the executable's own path cannot be found; otherwise its parent, so a binary
    // at tools/invoke yields tools.
    std::optional<std::filesystem::path> resource_dir() const override {
        auto executable = platform::system_folders().executable_path();
        if (!executable) {
            return std::nullopt;
        }
        return executable->parent_path();
    }
};

struct ParsedRequest {
    std::string name;
    json args;
};

constexpr std::string_view request_shape =
    "invalid request: expected a JSON object with a string `name` and optional `args`";

// Any failure becomes the error text of that line's answer, so one bad line never ends the run.
std::expected<ParsedRequest, std::string> parse_request(const std::string& line) {
    json request;
    try {
        request = json::parse(line);
    } catch (const json::exception& failure) {
        // Every nlohmann parse failure lands here, including a number out of range such as 1e999
        // and bytes that are not valid UTF-8.
        return std::unexpected(std::string("invalid request: not valid JSON: ") + failure.what());
    }
    // Valid JSON of another shape, such as [1,2] or a deeply nested array, gets the fixed shape
    // text instead of a parse error.
    if (!request.is_object()) {
        return std::unexpected(std::string(request_shape));
    }
    const auto name = request.find("name");
    if (name == request.end() || !name->is_string()) {
        return std::unexpected(std::string(request_shape));
    }
    // Without `args` the command gets an empty object; a present `args` is passed on whatever its
    // JSON type.
    ParsedRequest parsed{name->get<std::string>(), json::object()};
    if (const auto args = request.find("args"); args != request.end()) {
        parsed.args = std::move(*args);  // moved, never copied: it may be deeply nested
    }
    return parsed;
}

CommandAnswer run_request(commands::CommandDispatcher& dispatcher,
                          const commands::CallContext& context, ParsedRequest request) {
    // The promise is held by shared pointer so every copy of the responder callback can fulfil it;
    // the future then blocks this loop until the command answers, which keeps answers in request
    // order.
    auto answer = std::make_shared<std::promise<CommandAnswer>>();
    auto answered = answer->get_future();
    commands::Responder responder(
        [answer](CommandAnswer result) { answer->set_value(std::move(result)); });
    // Copied because the name is moved into the dispatched request but is still needed for the
    // not-found text.
    const std::string name = request.name;
    if (!dispatcher.dispatch(commands::Request{std::move(request.name), std::move(request.args),
                                               context, std::move(responder)})) {
        return std::unexpected(commands::not_found_text(name));
    }
    return answered.get();
}

std::string answer_line(const CommandAnswer& answer) {
    if (answer) {
        // The ok value is spliced in as is, so it is already JSON text: a command answering null
        // prints {"ok":null}.
        return "{\"ok\":" + *answer + "}";
    }
    // Error texts are JSON-encoded, so a newline inside a command name is escaped and the answer
    // stays on one line.
    return "{\"err\":" + commands::encode(answer.error()) + "}";
}

bool is_blank(std::string_view line) {
    // An empty line counts as blank too.
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

void set_up_logging(const platform::AppHandle& app) {
    // Logging problems go to standard error and the tool carries on; standard output carries
    // answers only.
    if (auto installed = logger::install_logger(); !installed) {
        std::cerr << installed.error() << '\n';
    }
    if (auto opened = logger::init_logger(app); !opened) {
        std::cerr << "初始化日志系统失败: " << opened.error() << '\n';
    }
}

int run() {
    const auto app = std::make_shared<ExecutableFolderApp>();
    set_up_logging(*app);
    commands::TaskRunner runner;
    commands::CommandDispatcher dispatcher(runner);
    command_set::register_all_commands(dispatcher);
    const commands::CallContext context{app, "main"};

    std::string line;
    // Returns 0 at end of input, whatever the answers were.
    while (std::getline(std::cin, line)) {
        // Input with CRLF endings reads like plain newlines.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (is_blank(line)) {
            continue;
        }
        auto request = parse_request(line);
        const CommandAnswer answer =
            request ? run_request(dispatcher, context, std::move(*request))
                    : CommandAnswer(std::unexpected(std::move(request.error())));
        // std::endl flushes each answer, so a reader can wait for it before sending the next
        // request.
        std::cout << answer_line(answer) << std::endl;
    }
    return 0;
}

}  // namespace
}  // namespace veltra::tools

// Exit code 1 only when an exception escapes run.
int main() {
    try {
        return veltra::tools::run();
    } catch (const std::exception& failure) {
        std::cerr << "invoke: " << failure.what() << '\n';
    } catch (...) {
        std::cerr << "invoke: unknown error\n";
    }
    return 1;
}
