// The arguments of every command taken out of any JSON text.
#include <nlohmann/json.hpp>

#include "commands/command_table.hpp"
#include "commands/decode.hpp"
#include "fuzz/fuzz_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltra::commands;
    const auto payload = nlohmann::json::parse(data, data + size, nullptr, false);
    if (payload.is_discarded()) {
        return 0;
    }
    for (const CommandSpec& row : command_table()) {
        (void)decode_arguments(row, Payload{payload});
    }
    return 0;
}
