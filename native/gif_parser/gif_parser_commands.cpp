#include "gif_parser/gif_parser_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "commands/encode.hpp"
#include "gif_parser/gif_parser.hpp"

namespace veltra::gif_parser {
namespace {

using commands::Arguments;
using commands::CallContext;
using commands::CommandAnswer;
using commands::encode_result;

const std::string& text(const Arguments& args, const char* key) {
    return args.get<std::string>(key);
}

Size size(const Arguments& args, const char* key) {
    return args.get<std::optional<std::uint32_t>>(key);
}

}  // namespace

void register_gif_parser_commands(commands::CommandDispatcher& dispatcher) {
    dispatcher.register_sync(
        "parse_gif", [](const Arguments& args, const CallContext& context) -> CommandAnswer {
            return encode_result(parse_gif(*context.app, text(args, "gifPath"), size(args, "width"),
                                           size(args, "height")));
        });
    dispatcher.register_sync(
        "parse_gif_from_base64", [](const Arguments& args, const CallContext&) -> CommandAnswer {
            return encode_result(parse_gif_from_base64(text(args, "base64Data"),
                                                       size(args, "width"), size(args, "height")));
        });
    dispatcher.register_sync(
        "parse_image", [](const Arguments& args, const CallContext&) -> CommandAnswer {
            return encode_result(
                parse_image(text(args, "imagePath"), size(args, "width"), size(args, "height")));
        });
    // The application handle reaches render_text too; it has no use for it.
    dispatcher.register_sync(
        "render_text", [](const Arguments& args, const CallContext&) -> CommandAnswer {
            return commands::encode(render_text(text(args, "text"), size(args, "width"),
                                                size(args, "height"), size(args, "scrollOffset")));
        });
}

}  // namespace veltra::gif_parser
