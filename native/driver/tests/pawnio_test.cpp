// The start-up step, the install thread's body and the log line, over a
// driver chore whose answers the test sets.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "driver/pawnio.hpp"
#include "testing/fake_app.hpp"
#include "testing/recording_logger.hpp"

#ifndef _WIN32
#include "driver/linux/no_driver_chore.hpp"
#endif

namespace veltra::driver {
namespace {

namespace fs = std::filesystem;
using platform::testing::FakeApp;
using platform::testing::fresh_recording_logger;
using platform::testing::LoggedRecord;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Answers checks from the queue in order and then false, counts every check, records each
// install's resource folder and returns install_answer.
struct FakeChore final : DriverChore {
    std::deque<bool> checks;  // answers in order; then false
    std::expected<std::string, std::string> install_answer = std::string("驱动安装成功");
    std::vector<std::optional<fs::path>> installs;  // the resource folder of each install
    int checked = 0;

    bool check_pawnio_driver() override {
        ++checked;
        if (checks.empty()) {
            return false;
        }
        const bool answer = checks.front();
        checks.pop_front();
        return answer;
    }
    std::expected<std::string, std::string> install_pawnio_driver(
        const platform::AppHandle& app) override {
        installs.push_back(app.resource_dir());
        return install_answer;
    }
};

// Builds the record expected on the driver log target, which the logger records as
// qorv_client_lib::driver.
LoggedRecord driver_record(log::Level level, std::string message) {
    return {level, "qorv_client_lib::driver", std::move(message)};
}

// Keeps the jobs it is given instead of starting threads.
struct HeldThreads {
    std::vector<std::function<void()>> jobs;
    // The starter captures this, so the HeldThreads must outlive every use of it; a held job runs
    // only when the test calls it.
    ThreadStarter starter() {
        return [this](std::function<void()> job) -> std::expected<void, std::string> {
            jobs.push_back(std::move(job));
            return {};
        };
    }
};

// A first check of true returns before logging, copying or starting anything.
TEST(CheckAndInstallDriver, APresentDriverNeedsNothing) {
    auto& logger = fresh_recording_logger();
    FakeChore chore;
    chore.checks = {true};
    HeldThreads threads;
    check_and_install_driver(chore, FakeApp(fs::path("/res")), threads.starter());
    EXPECT_THAT(threads.jobs, IsEmpty());
    EXPECT_THAT(chore.installs, IsEmpty());
    EXPECT_THAT(logger.records(), IsEmpty());
}

TEST(CheckAndInstallDriver, AMissingDriverIsInstalledOnAThreadOfItsOwn) {
    auto& logger = fresh_recording_logger();
    FakeChore chore;
    chore.checks = {false, true};
    HeldThreads threads;
    {
        const FakeApp app(fs::path("/res"));
        check_and_install_driver(chore, app, threads.starter());
    }
    // Start-up goes on before anything is installed.
    EXPECT_THAT(chore.installs, IsEmpty());
    EXPECT_THAT(
        logger.records(),
        ElementsAre(driver_record(log::Level::Warn, "未检测到 pawnio 驱动，后台异步尝试安装...")));
    // Exactly one job was handed to the starter.
    ASSERT_EQ(threads.jobs.size(), 1u);
    threads.jobs[0]();  // the application handle is gone: the thread has its own copy
    EXPECT_THAT(chore.installs, ElementsAre(fs::path("/res")));
    // Two checks ran: the start-up one that answered false and the one after the install that
    // answered true. Only the first warning is logged.
    EXPECT_EQ(chore.checked, 2);
    EXPECT_EQ(logger.records().size(), 1u);
}

// With no checks queued, the first check answers false. The starter then fails, and its error text
// is logged after the warning; no job runs.
TEST(CheckAndInstallDriver, AThreadThatCannotStartIsLogged) {
    auto& logger = fresh_recording_logger();
    FakeChore chore;
    check_and_install_driver(
        chore, FakeApp(std::nullopt),
        [](std::function<void()>) -> std::expected<void, std::string> {
            return std::unexpected(std::string("Resource temporarily unavailable"));
        });
    EXPECT_THAT(
        logger.records(),
        ElementsAre(driver_record(log::Level::Warn, "未检测到 pawnio 驱动，后台异步尝试安装..."),
                    driver_record(log::Level::Error,
                                  "[后台] 驱动安装失败（不影响主程序运行）: "
                                  "Resource temporarily unavailable")));
}

// Goes through start_detached_thread for real. The wrapped job sets the promise, so the test waits
// for the detached thread before reading installs.
TEST(CheckAndInstallDriver, TheRealThreadRunsTheInstall) {
    fresh_recording_logger();
    FakeChore chore;
    chore.checks = {false, true};
    std::promise<void> done;
    check_and_install_driver(chore, FakeApp(fs::path("/res")), [&](std::function<void()> job) {
        return start_detached_thread([&done, job = std::move(job)] {
            job();
            done.set_value();
        });
    });
    done.get_future().wait();
    EXPECT_THAT(chore.installs, ElementsAre(fs::path("/res")));
}

TEST(DriverInstallThread, Outcomes) {
    struct Case {
        std::expected<std::string, std::string> install;
        bool present_after;
        std::vector<LoggedRecord> records;
        int checks;
    };
    // Each case gives the install answer, the check after it, the expected records and the number
    // of checks. A failed install logs the error and skips the second check, hence 0.
    for (const Case& c : {
             Case{std::string("驱动安装成功"), true, {}, 1},
             Case{
                 std::string("驱动安装成功"),
                 false,
                 {driver_record(log::Level::Warn, "[后台] 驱动安装后验证失败（不影响主程序运行）")},
                 1},
             Case{std::unexpected(std::string("找不到驱动文件: x")),
                  true,
                  {driver_record(log::Level::Error,
                                 "[后台] 驱动安装失败（不影响主程序运行）: 找不到驱动文件: x")},
                  0},
         }) {
        // A fresh recording logger for each case keeps each case's records apart.
        auto& logger = fresh_recording_logger();
        FakeChore chore;
        chore.checks = {c.present_after};
        chore.install_answer = c.install;
        driver_install_thread(chore, FakeApp(std::nullopt));
        EXPECT_EQ(logger.records(), c.records);
        EXPECT_EQ(chore.checked, c.checks);
    }
}

// The chore's single check answer decides whether the warning is written.
TEST(LogDriverStatus, WarnsOnlyWhenTheDriverIsMissing) {
    for (const bool present : {true, false}) {
        auto& logger = fresh_recording_logger();
        FakeChore chore;
        chore.checks = {present};
        log_driver_status(chore);
        if (present) {
            EXPECT_THAT(logger.records(), IsEmpty());
        } else {
            EXPECT_THAT(logger.records(),
                        ElementsAre(driver_record(log::Level::Warn, "PawnIO驱动: 未安装")));
        }
    }
}

#ifndef _WIN32
// On non-Windows builds the no-driver chore's check is true, so start-up hands no job to the
// starter and neither step logs. Its install still answers the success text, and the system chore
// is a single object whose check is true.
TEST(NoDriverChore, LinuxNeedsNoDriverSoStartUpInstallsNothing) {
    auto& logger = fresh_recording_logger();
    NoDriverChore chore;
    HeldThreads threads;
    check_and_install_driver(chore, FakeApp(std::nullopt), threads.starter());
    log_driver_status(chore);
    EXPECT_THAT(threads.jobs, IsEmpty());
    EXPECT_THAT(logger.records(), IsEmpty());
    EXPECT_EQ(chore.install_pawnio_driver(FakeApp(std::nullopt)).value(), "驱动安装成功");
    // Both calls return the same static instance.
    EXPECT_EQ(&system_driver_chore(), &system_driver_chore());
    EXPECT_TRUE(system_driver_chore().check_pawnio_driver());
}
#endif

}  // namespace
}  // namespace veltra::driver
