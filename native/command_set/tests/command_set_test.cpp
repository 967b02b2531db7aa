// The assembled command set, as the host and `invoke` register it, holds a body
// for every command the front end may call, each of the right kind, and for
// nothing else. The expected rows are written out here on purpose: a module
// whose registration goes missing, or a command that changes kind, shows up
// as a difference against this list and not against the table in the code.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "command_set/command_set.hpp"
#include "commands/dispatcher.hpp"
#include "commands/task_runner.hpp"

namespace veltra::command_set {
namespace {

using ::testing::ContainerEq;

using Row = std::pair<std::string, std::string>;  // name, "A" or "S"

const std::vector<Row> expected_rows = {
    {"scan_hid_devices", "A"},
    {"connect_hid_device", "A"},
    {"connect_hid_device_by_serial", "A"},
    {"disconnect_hid_device", "A"},
    {"disconnect_hid_device_by_serial", "A"},
    {"read_from_hid_device", "A"},
    {"read_from_hid_device_by_serial", "A"},
    {"write_to_hid_device", "A"},
    {"write_to_hid_device_by_serial", "A"},
    {"get_hid_feature_report", "A"},
    {"get_hid_feature_report_by_serial", "A"},
    {"send_hid_feature_report", "A"},
    {"send_hid_feature_report_by_serial", "A"},
    {"start_audio_capture", "A"},
    {"stop_audio_capture", "A"},
    {"get_audio_spectrum", "A"},
    {"check_autostart", "S"},
    {"enable_autostart", "S"},
    {"disable_autostart", "S"},
    {"read_install_lang", "S"},
    {"log_from_frontend", "S"},
    {"start_screen_capture_preview", "S"},
    {"start_screen_capture_full", "S"},
    {"stop_screen_capture_preview", "S"},
    {"get_screen_colors_snapshot", "S"},
    {"get_capture_status", "S"},
    {"get_sampling_bounds", "S"},
    {"toggle_sampling_bounds_display", "S"},
    {"update_sampling_bounds_display", "S"},
    {"start_python_script", "S"},
    {"check_pawnio_driver", "S"},
    {"install_pawnio_driver", "S"},
    {"get_static_hardware_info", "S"},
    {"parse_gif", "S"},
    {"parse_gif_from_base64", "S"},
    {"parse_image", "S"},
    {"render_text", "S"},
};

TEST(CommandSet, RegistersExactlyTheTableWithEachCommandsKind) {
    commands::TaskRunner runner(1, 1);
    commands::CommandDispatcher dispatcher(runner);
    register_all_commands(dispatcher);

    std::vector<Row> registered;
    for (const auto& body : dispatcher.registered()) {
        registered.emplace_back(std::string(body.name),
                                body.kind == commands::CommandKind::Async ? "A" : "S");
    }
    EXPECT_THAT(registered, ContainerEq(expected_rows));
}

}  // namespace
}  // namespace veltra::command_set
