#pragma once
// The contract every command body is written against: what a body receives
// (decoded arguments, the calling context) and what it gives back (an answer).

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/app_handle.hpp"

namespace veltra::commands {

// Success: the JSON text of the value (see encode.hpp). Error: the error text,
// which the bridge delivers to the page as a JSON string.
using CommandAnswer = std::expected<std::string, std::string>;

using platform::AppHandle;

struct CallContext {
    std::shared_ptr<const AppHandle> app;  // never null for a dispatched call
    std::string window_label;              // the calling window, "main" in the host
};

enum class ArgType { Text, U8, U16, U32, I32, Usize, Bool, Bytes, OptionalU32, OptionalText };

using ArgValue = std::variant<std::string, std::uint8_t, std::uint16_t, std::uint32_t, std::int32_t,
                              std::uint64_t, bool, std::vector<std::uint8_t>,
                              std::optional<std::uint32_t>, std::optional<std::string>>;

// The arguments of one call, decoded by the dispatcher in table order before the
// body runs; a body only sees arguments that were all taken successfully.
class Arguments {
  public:
    void add(std::string key, ArgValue value);

    // The typed value under `key`. Asking for a key the command does not take,
    // or with another type than the table gives, is a programming error.
    template <class T>
    const T& get(std::string_view key) const {
        return std::get<T>(find(key));
    }

  private:
    const ArgValue& find(std::string_view key) const;
    std::vector<std::pair<std::string, ArgValue>> values_;
};

// One-shot reply channel of a call; safe to use from any thread. Sending a
// second answer is ignored, so a call is answered exactly once.
class Responder {
  public:
    using Sink = std::function<void(CommandAnswer)>;
    explicit Responder(Sink sink);
    void send(CommandAnswer answer) const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

using SyncBody = std::function<CommandAnswer(const Arguments&, const CallContext&)>;
// An asynchronous body starts its work and returns; whoever finishes the work
// sends the answer through the responder.
using AsyncBody = std::function<void(Arguments, CallContext, Responder)>;

}  // namespace veltra::commands
