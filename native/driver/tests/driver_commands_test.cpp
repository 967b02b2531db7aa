// `check_pawnio_driver` and `install_pawnio_driver` as the dispatcher answers them.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "commands/dispatcher.hpp"
#include "commands/task_runner.hpp"
#include "driver/driver_commands.hpp"

namespace veltra::driver {
namespace {

struct App final : platform::AppHandle {
    std::optional<std::filesystem::path> resource_dir() const override {
        return std::filesystem::path("/from/the/window");
    }
};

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
    DriverCommands() { register_driver_commands(dispatcher_, chore_); }

    commands::CommandAnswer call(const std::string& name) {
        std::optional<commands::CommandAnswer> answer;
        commands::Request request{name, nlohmann::json::object(),
                                  commands::CallContext{std::make_shared<App>(), "main"},
                                  commands::Responder([&answer](commands::CommandAnswer sent) {
                                      answer = std::move(sent);
                                  })};
        EXPECT_TRUE(dispatcher_.dispatch(std::move(request)));
        return answer.value_or(std::unexpected(std::string("no answer")));
    }

    commands::TaskRunner runner_{1, 1};
    commands::CommandDispatcher dispatcher_{runner_};
    FakeChore chore_;
};

TEST_F(DriverCommands, CheckAnswersABool) {
    EXPECT_EQ(call("check_pawnio_driver").value(), "false");
    chore_.present = true;
    EXPECT_EQ(call("check_pawnio_driver").value(), "true");
}

TEST_F(DriverCommands, InstallUsesTheCallersResourceFolder) {
    EXPECT_EQ(call("install_pawnio_driver").value(), "\"驱动安装成功\"");
    EXPECT_EQ(chore_.installed_from, std::filesystem::path("/from/the/window"));
    chore_.answer = std::unexpected(std::string("驱动安装失败，退出码: 1。错误信息: x"));
    EXPECT_EQ(call("install_pawnio_driver").error(), "驱动安装失败，退出码: 1。错误信息: x");
}

}  // namespace
}  // namespace veltra::driver
