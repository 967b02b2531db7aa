#pragma once
// The bodies of `parse_gif`, `parse_gif_from_base64`, `parse_image` and `render_text`.

#include "commands/dispatcher.hpp"

namespace veltra::gif_parser {

void register_gif_parser_commands(commands::CommandDispatcher& dispatcher);

}  // namespace veltra::gif_parser
