#pragma once

#include <string>
#include <string_view>

namespace veltra::app {

// `text` as a JSON string; ill-formed UTF-8 is replaced, so the result is
// always valid JSON.
std::string json_string(std::string_view text);

}  // namespace veltra::app
