// `check_pawnio_driver` and `install_pawnio_driver` as the dispatcher answers them.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "commands/dispatcher.hpp"
#include "commands/task_runner.hpp"
#include "driver/driver_commands.hpp"
#include "testing/call_command.hpp"
#include "testing/fake_app.hpp"

namespace veltra::driver {
namespace {

using platform::testing::FakeApp;

// Answers the check from present and the install from answer, and records the resource folder the
// install was given.
struct FakeChore final : DriverChore {
    bool present = false;
    std::expected<std::string, std::string> answer = std::string("驱动安装成功");
    std::optional<std::filesystem::path> installed_from;

    bool check_pawnio_driver() override { return present; }
    std::expected<std::string, std::string> install_pawnio_driver(
        const platform::AppHandle& app) override {
        installed_from = app.resource_dir();
        return answer;
    }
};

class DriverCommands : public ::testing::Test {
  protected:
    // Registers the commands with this fixture's fake chore instead of the platform's.
    DriverCommands() { register_driver_commands(dispatcher_, chore_); }

    // Each call passes an empty JSON object as arguments and an application whose resource folder
    // is /from/the/window.
    commands::CommandAnswer call(const std::string& name) {
        return commands::testing::call_sync_command(
            dispatcher_, name, nlohmann::json::object(),
            std::make_shared<FakeApp>(std::filesystem::path("/from/the/window")));
    }

    commands::TaskRunner runner_{1, 1};
    commands::CommandDispatcher dispatcher_{runner_};
    FakeChore chore_;
};

TEST_F(DriverCommands, CheckAnswersABool) {
    // The answer is the JSON text of the bool: false at first, then true once present is set.
    EXPECT_EQ(call("check_pawnio_driver").value(), "false");
    chore_.present = true;
    EXPECT_EQ(call("check_pawnio_driver").value(), "true");
}

TEST_F(DriverCommands, InstallUsesTheCallersResourceFolder) {
    // A success answer is the JSON string with its quotes, while an error answer carries the
    // chore's error text unchanged.
    EXPECT_EQ(call("install_pawnio_driver").value(), "\"驱动安装成功\"");
    // The folder the chore saw comes from the call context's application.
    EXPECT_EQ(chore_.installed_from, std::filesystem::path("/from/the/window"));
    chore_.answer = std::unexpected(std::string("驱动安装失败，退出码: 1。错误信息: x"));
    EXPECT_EQ(call("install_pawnio_driver").error(), "驱动安装失败，退出码: 1。错误信息: x");
}

}  // namespace
}  // namespace veltra::driver
