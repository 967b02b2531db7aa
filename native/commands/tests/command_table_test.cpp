/*
 * Checks the fixed command table that command_table returns: its row count, that names are unique,
 * and that the asynchronous kind goes exactly to the HID and audio rows. For a sample of rows it
 * renders the declared arguments as one signature string and compares it with the expected order
 * and types. It also checks the first and last rows and that find_command matches names only
 * exactly.
 */
#include "commands/command_table.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace veltra::commands {
namespace {

TEST(CommandTable, ThirtySevenUniqueNamesSixteenAsync) {
    const auto table = command_table();
    ASSERT_EQ(table.size(), 37u);
    // A set drops duplicates, so 37 entries in it after 37 rows means no name repeats.
    std::set<std::string_view> names;
    std::size_t async = 0;
    for (const CommandSpec& row : table) {
        names.insert(row.name);
        async += row.kind == CommandKind::Async ? 1 : 0;
        // The asynchronous rows are the HID and audio commands, and only they.
        const bool device_or_audio = row.name.find("hid") != std::string_view::npos ||
                                     row.name.find("audio") != std::string_view::npos;
        // Any row whose name holds "hid" or "audio" must be asynchronous, and every other row must
        // be synchronous.
        EXPECT_EQ(row.kind == CommandKind::Async, device_or_audio) << row.name;
    }
    EXPECT_EQ(names.size(), 37u);
    EXPECT_EQ(async, 16u);
}

// Renders a row as "app" when it uses the app handle, then key:type pairs joined by commas, with
// "?" after optional types. For example, parse_gif gives "app,gifPath:a
// string,width:u32?,height:u32?". The empty check keeps a leading comma off the first pair when
// there is no "app".
std::string signature(const CommandSpec& row) {
    std::string out = row.app == AppHandleUse::Yes ? "app" : "";
    for (const ArgSpec& arg : row.args()) {
        out += (out.empty() ? "" : ",") + std::string(arg.key) + ":" +
               std::string(expected_name(arg.type)) +
               (arg.type == ArgType::OptionalU32 || arg.type == ArgType::OptionalText ? "?" : "");
    }
    return out;
}

TEST(CommandTable, RowsTakeTheirArgumentsInOrder) {
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"connect_hid_device", "vendorId:u16,productId:u16"},
        {"read_from_hid_device_by_serial", "serialNumber:a string,bufSize:usize,timeoutMs:i32"},
        {"write_to_hid_device", "deviceKey:a string,data:a sequence"},
        {"get_hid_feature_report_by_serial", "serialNumber:a string,reportId:u8,bufSize:usize"},
        {"log_from_frontend", "level:a string,message:a string,target:a string?"},
        {"start_screen_capture_full", "rows:u32,cols:u32,frequency:u32?"},
        {"toggle_sampling_bounds_display", "show:a boolean"},
        {"start_python_script", "app"},
        {"install_pawnio_driver", "app"},
        {"parse_gif", "app,gifPath:a string,width:u32?,height:u32?"},
        {"parse_gif_from_base64", "base64Data:a string,width:u32?,height:u32?"},
        {"render_text", "app,text:a string,width:u32?,height:u32?,scrollOffset:u32?"},
        {"get_static_hardware_info", ""},
        {"scan_hid_devices", ""},
    };
    const auto table = command_table();
    for (const auto& [name, expected] : rows) {
        const auto index = find_command(table, name);
        ASSERT_TRUE(index) << name;
        // The signature string compares key names, types, optional marks and their order all at
        // once.
        EXPECT_EQ(signature(table[*index]), expected);
    }
    // The table keeps a fixed order, starting with scan_hid_devices and ending with render_text.
    EXPECT_EQ(table.front().name, "scan_hid_devices");
    EXPECT_EQ(table.back().name, "render_text");
    // A prefix of a real name and an upper-case spelling are both not found, so lookup is whole
    // and case-sensitive.
    EXPECT_FALSE(find_command(table, "render_tex"));
    EXPECT_FALSE(find_command(table, "RENDER_TEXT"));
}

}  // namespace
}  // namespace veltra::commands
