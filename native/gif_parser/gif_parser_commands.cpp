#include "gif_parser/gif_parser_commands.hpp"

namespace veltra::gif_parser {

void register_gif_parser_commands(commands::CommandDispatcher&) {}

}  // namespace veltra::gif_parser
