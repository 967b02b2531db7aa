/*
 * Holds the fixed, compile-time list of commands the front end may call. Each row gives a name, a
 * kind (A for asynchronous, S for synchronous) and the named, typed arguments in the order they
 * are taken, and some rows are marked with with_app. command_table exposes the rows as a span,
 * find_command locates a row by name, and expected_name gives the word naming what a value of an
 * argument type should be. The short constants only abbreviate the rows.
 */
#include "commands/command_table.hpp"

namespace veltra::commands {
namespace {

constexpr CommandKind A = CommandKind::Async;
constexpr CommandKind S = CommandKind::Sync;
constexpr AppHandleUse with_app = AppHandleUse::Yes;

constexpr ArgType text = ArgType::Text;
constexpr ArgType u8 = ArgType::U8;
constexpr ArgType u16 = ArgType::U16;
constexpr ArgType u32 = ArgType::U32;
constexpr ArgType i32 = ArgType::I32;
constexpr ArgType usize = ArgType::Usize;
constexpr ArgType boolean = ArgType::Bool;
constexpr ArgType bytes = ArgType::Bytes;
constexpr ArgType opt_u32 = ArgType::OptionalU32;
constexpr ArgType opt_text = ArgType::OptionalText;

// clang-format off
constexpr std::array table = {
    command_row("scan_hid_devices", A),
    command_row("connect_hid_device", A, {{"vendorId", u16}, {"productId", u16}}),
    command_row("connect_hid_device_by_serial", A, {{"serialNumber", text}}),
    command_row("disconnect_hid_device", A, {{"deviceKey", text}}),
    command_row("disconnect_hid_device_by_serial", A, {{"serialNumber", text}}),
    command_row("read_from_hid_device", A, {{"deviceKey", text}, {"bufSize", usize}, {"timeoutMs", i32}}),
    command_row("read_from_hid_device_by_serial", A, {{"serialNumber", text}, {"bufSize", usize}, {"timeoutMs", i32}}),
    command_row("write_to_hid_device", A, {{"deviceKey", text}, {"data", bytes}}),
    command_row("write_to_hid_device_by_serial", A, {{"serialNumber", text}, {"data", bytes}}),
    command_row("get_hid_feature_report", A, {{"deviceKey", text}, {"reportId", u8}, {"bufSize", usize}}),
    command_row("get_hid_feature_report_by_serial", A, {{"serialNumber", text}, {"reportId", u8}, {"bufSize", usize}}),
    command_row("send_hid_feature_report", A, {{"deviceKey", text}, {"data", bytes}}),
    command_row("send_hid_feature_report_by_serial", A, {{"serialNumber", text}, {"data", bytes}}),
    command_row("start_audio_capture", A),
    command_row("stop_audio_capture", A),
    command_row("get_audio_spectrum", A),
    command_row("check_autostart", S),
    command_row("enable_autostart", S),
    command_row("disable_autostart", S),
    command_row("read_install_lang", S),
    command_row("log_from_frontend", S, {{"level", text}, {"message", text}, {"target", opt_text}}),
    command_row("start_screen_capture_preview", S, {{"rows", u32}, {"cols", u32}, {"frequency", opt_u32}}),
    command_row("start_screen_capture_full", S, {{"rows", u32}, {"cols", u32}, {"frequency", opt_u32}}),
    command_row("stop_screen_capture_preview", S),
    command_row("get_screen_colors_snapshot", S),
    command_row("get_capture_status", S),
    command_row("get_sampling_bounds", S),
    command_row("toggle_sampling_bounds_display", S, {{"show", boolean}}),
    command_row("update_sampling_bounds_display", S),
    command_row("start_python_script", S, {}, with_app),
    command_row("check_pawnio_driver", S),
    command_row("install_pawnio_driver", S, {}, with_app),
    command_row("get_static_hardware_info", S),
    command_row("parse_gif", S, {{"gifPath", text}, {"width", opt_u32}, {"height", opt_u32}}, with_app),
    command_row("parse_gif_from_base64", S, {{"base64Data", text}, {"width", opt_u32}, {"height", opt_u32}}),
    command_row("parse_image", S, {{"imagePath", text}, {"width", opt_u32}, {"height", opt_u32}}),
    command_row("render_text", S, {{"text", text}, {"width", opt_u32}, {"height", opt_u32}, {"scrollOffset", opt_u32}}, with_app),
};
// clang-format on

}  // namespace

// A span over a static array, valid for the whole program, so callers may keep it.
std::span<const CommandSpec> command_table() {
    return table;
}

// A linear search that returns the index of the first row whose name matches exactly. With
// duplicate names the earlier row wins, and an unknown name or an empty span gives nullopt. For
// example, "scan_hid_devices" in command_table() gives 0.
std::optional<std::size_t> find_command(std::span<const CommandSpec> rows, std::string_view name) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

// The optional types report their inner type: OptionalText gives "a string" and OptionalU32 gives
// "u32". The switch has no default, and the final return covers any value outside the listed
// enumerators.
std::string_view expected_name(ArgType type) {
    switch (type) {
        case ArgType::Text:
        case ArgType::OptionalText:
            return "a string";
        case ArgType::U8:
            return "u8";
        case ArgType::U16:
            return "u16";
        case ArgType::U32:
        case ArgType::OptionalU32:
            return "u32";
        case ArgType::I32:
            return "i32";
        case ArgType::Usize:
            return "usize";
        case ArgType::Bool:
            return "a boolean";
        case ArgType::Bytes:
            return "a sequence";
    }
    return "a value";
}

}  // namespace veltra::commands
