/*
 * Registers four synchronous commands. Each body is wrapped so that the requested grid size is
 * checked before the body runs, and its result is encoded as the command's answer.
 */
#include "gif_parser/gif_parser_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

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

// The lamp is 40 × 8; a request far beyond any screen would build a grid (and
// its JSON) that exhausts the memory of the whole process, so it is refused.
constexpr std::uint64_t max_grid_pixels = 1u << 20;

std::optional<CommandAnswer> refuse_huge_grid(const Arguments& args) {
    const Size width = size(args, "width");
    const Size height = size(args, "height");
    // The product is taken in 64 bits, so huge sizes cannot wrap. The defaults 40 and 8 match the
    // matrix size used when a side is not given. For example, 1024 × 1024 = 1,048,576 is allowed,
    // but 1025 × 1024 is refused.
    const std::uint64_t pixels = std::uint64_t{width.value_or(40)} * height.value_or(8);
    if (pixels <= max_grid_pixels) {
        return std::nullopt;
    }
    return CommandAnswer(
        std::unexpected(fmt::format("请求的尺寸过大: {}×{} (最多 {} 个像素)", width.value_or(40),
                                    height.value_or(8), max_grid_pixels)));
}

template <class Body>
auto with_size_check(Body body) {
    // The body is copied into the wrapper. It runs only when refuse_huge_grid finds nothing to
    // refuse.
    return [body](const Arguments& args, const CallContext& context) -> CommandAnswer {
        if (auto refused = refuse_huge_grid(args)) {
            return *std::move(refused);
        }
        return body(args, context);
    };
}

}  // namespace

void register_gif_parser_commands(commands::CommandDispatcher& dispatcher) {
    // parse_gif alone uses the call context, because the built-in animations are found under the
    // application's resource folder.
    dispatcher.register_sync(
        "parse_gif",
        with_size_check([](const Arguments& args, const CallContext& context) -> CommandAnswer {
            return encode_result(parse_gif(*context.app, text(args, "gifPath"), size(args, "width"),
                                           size(args, "height")));
        }));
    dispatcher.register_sync(
        "parse_gif_from_base64",
        with_size_check([](const Arguments& args, const CallContext&) -> CommandAnswer {
            return encode_result(parse_gif_from_base64(text(args, "base64Data"),
                                                       size(args, "width"), size(args, "height")));
        }));
    dispatcher.register_sync(
        "parse_image",
        with_size_check([](const Arguments& args, const CallContext&) -> CommandAnswer {
            return encode_result(
                parse_image(text(args, "imagePath"), size(args, "width"), size(args, "height")));
        }));
    // The application handle reaches render_text too; it has no use for it.
    dispatcher.register_sync(
        "render_text",
        with_size_check([](const Arguments& args, const CallContext&) -> CommandAnswer {
            // render_text returns a grid rather than an expected, so it goes through encode
            // instead of encode_result. scrollOffset is not part of the size check.
            return commands::encode(render_text(text(args, "text"), size(args, "width"),
                                                size(args, "height"), size(args, "scrollOffset")));
        }));
}

}  // namespace veltra::gif_parser
