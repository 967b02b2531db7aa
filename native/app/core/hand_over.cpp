/*
 * Encodes a HandOver as a one-line JSON object with "args" and "cwd", and parses such a line back,
 * rejecting anything that is not an object of that shape.
 */
#include "app/core/hand_over.hpp"

#include <nlohmann/json.hpp>

namespace veltra::app {

std::string encode_hand_over(const HandOver& hand_over) {
    const nlohmann::json line{{"args", hand_over.arguments}, {"cwd", hand_over.cwd}};
    // Indent -1 keeps the dump on one line and replace swaps ill-formed UTF-8 instead of throwing,
    // so the appended "\n" is the line's only break.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<HandOver> decode_hand_over(const std::string& line) {
    // With exceptions off, bad JSON yields a discarded value, which fails the is_object test below
    // instead of throwing.
    const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("args") || !parsed["args"].is_array() ||
        !parsed.contains("cwd") || !parsed["cwd"].is_string()) {
        return std::nullopt;
    }
    HandOver hand_over;
    for (const nlohmann::json& argument : parsed["args"]) {
        if (!argument.is_string()) {
            // One non-string argument rejects the whole hand-over rather than being skipped.
            return std::nullopt;
        }
        hand_over.arguments.push_back(argument.get<std::string>());
    }
    hand_over.cwd = parsed["cwd"].get<std::string>();
    return hand_over;
}

}  // namespace veltra::app
