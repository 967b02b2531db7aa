/*
 * Turns text into a quoted, escaped JSON string literal through nlohmann::json, replacing
 * ill-formed UTF-8 so the dump cannot throw.
 */
#include "app/core/json_text.hpp"

#include <nlohmann/json.hpp>

namespace veltra::app {

std::string json_string(std::string_view text) {
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace veltra::app
