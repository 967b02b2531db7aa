#include "commands/command.hpp"

#include <atomic>
#include <stdexcept>
#include <utility>

namespace veltra::commands {

void Arguments::add(std::string key, ArgValue value) {
    values_.emplace_back(std::move(key), std::move(value));
}

const ArgValue& Arguments::find(std::string_view key) const {
    for (const auto& [name, value] : values_) {
        if (name == key) {
            return value;
        }
    }
    throw std::out_of_range("argument " + std::string(key) + " was not taken for this command");
}

struct Responder::State {
    explicit State(Sink s) : sink(std::move(s)) {}
    std::atomic<bool> sent{false};
    Sink sink;
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

void Responder::send(CommandAnswer answer) const {
    if (!state_ || state_->sent.exchange(true)) {
        return;
    }
    // Only the first sender gets here, so taking the sink is race-free; it
    // also frees what the sink holds as soon as the call is answered.
    Sink sink = std::move(state_->sink);
    if (!sink) {
        return;
    }
    // The sink belongs to the bridge; whatever it does, the sending thread
    // (often a pool thread) must survive it.
    try {
        sink(std::move(answer));
    } catch (...) {
    }
}

}  // namespace veltra::commands
