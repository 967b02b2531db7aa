#pragma once
// The command table: the 37 commands the front end can call, with the kind of
// each and the arguments it takes, in the order they are taken. It is the
// contract between the front end and the native side.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "commands/command.hpp"

namespace veltra::commands {

enum class CommandKind { Sync, Async };

// Whether the body also receives the application handle (from the calling
// window, never from the JSON arguments; taking it cannot fail).
enum class AppHandleUse { No, Yes };

struct ArgSpec {
    std::string_view key;
    ArgType type = ArgType::Text;
};

inline constexpr std::size_t max_command_args = 4;

struct CommandSpec {
    std::string_view name;
    CommandKind kind = CommandKind::Sync;
    AppHandleUse app = AppHandleUse::No;
    std::array<ArgSpec, max_command_args> arg_slots{};
    std::size_t arg_count = 0;

    std::span<const ArgSpec> args() const { return {arg_slots.data(), arg_count}; }
};

constexpr CommandSpec command_row(std::string_view name, CommandKind kind,
                                  std::initializer_list<ArgSpec> args = {},
                                  AppHandleUse app = AppHandleUse::No) {
    CommandSpec row{name, kind, app, {}, 0};
    for (const ArgSpec& arg : args) {
        row.arg_slots[row.arg_count++] = arg;
    }
    return row;
}

// The rows in table order.
std::span<const CommandSpec> command_table();

// Exact, byte-for-byte lookup in `table`; nullopt when no row has that name.
std::optional<std::size_t> find_command(std::span<const CommandSpec> table, std::string_view name);

// The name of an argument type as error texts give it ("u16", "a string", ...).
std::string_view expected_name(ArgType type);

}  // namespace veltra::commands
