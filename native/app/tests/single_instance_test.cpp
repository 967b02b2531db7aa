// The launcher and the host's single-instance server agree on the socket and
// on what goes through it.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QLocalServer>

#include <gtest/gtest.h>

#include "app/context/app_context.hpp"
#include "app/host/framework/single_instance.hpp"
#include "app/launcher/launcher.hpp"
#include "app/tests/temp_folder.hpp"
#include "app/tests/test_application.hpp"

namespace veltra::app {
namespace {

namespace fs = std::filesystem;

// One private folder per test.
class Folder : public test_support::TempFolder {
  public:
    // Each test gets its own folder, so socket files from one test do not meet another's.
    Folder() : test_support::TempFolder("single-instance") {}
};

// Sets or removes an environment variable for the scope.
class Variable {
  public:
    // Remembers the variable's earlier value, or its absence, before setting or removing it.
    Variable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        set(value);
    }
    // An `old_` of nullopt means the variable was absent, so it is removed again.
    ~Variable() { set(old_); }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

  private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // Only the pointer is kept; the callers pass string literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Bound and closed without removing the file, as a crashed instance leaves it.
void leave_stale_socket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zero-initialised and at most size - 1 bytes are copied, so the path stays
    // NUL-terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Listening and then closing without unlinking leaves the socket file behind with nothing
    // accepting on it.
    ASSERT_EQ(::listen(fd, 1), 0);
    ::close(fd);
    ASSERT_TRUE(fs::exists(path));
}

// For each environment, the host derives the instance name and listens there, and the launcher,
// searching from the same environment, must arrive at exactly the server's full name.
TEST(SingleInstanceTest, LauncherFindsTheSocketTheHostListensOn) {
    gui();
    const Folder folder;
    const fs::path runtime = folder.path() / "runtime";
    const fs::path temp_link = folder.path() / "temp-link";
    fs::create_directory(runtime);
    // The TMPDIR case goes through this symlink, and both sides must still produce the same path
    // string.
    fs::create_directory_symlink(runtime, temp_link);
    const struct {
        std::optional<std::string> runtime_folder;
        std::optional<std::string> temp_folder;
    } cases[] = {
        {runtime.string(), std::nullopt},
        {std::nullopt, temp_link.string()},
        {(folder.path() / "missing").string(), runtime.string()},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so both variables are restored at the end of each case.
        const Variable xdg("XDG_RUNTIME_DIR", c.runtime_folder);
        const Variable tmp("TMPDIR", c.temp_folder);
        const QString name = framework::instance_name_for(std::string(kAppIdentifier));
        const framework::InstanceClaim claim(name);  // makes the socket's folder
        ASSERT_FALSE(claim.refusal().has_value()) << *claim.refusal();
        // Neither the group nor others may write the folder that holds the socket.
        EXPECT_EQ(fs::status(fs::path(name.toStdString()).parent_path()).permissions() &
                      (fs::perms::group_write | fs::perms::others_write),
                  fs::perms::none)
            << "only the user can write the socket's folder";
        QLocalServer server;
        // Restricts the socket to the user running the test.
        server.setSocketOptions(QLocalServer::UserAccessOption);
        ASSERT_TRUE(server.listen(name)) << server.errorString().toStdString();
        EXPECT_EQ(launcher::instance_socket_path(launcher::socket_places_from_environment()),
                  server.fullServerName().toStdString())
            << c.runtime_folder.value_or("-") << " " << c.temp_folder.value_or("-");
    }
}

// A stale socket file first makes the launcher report no instance; the host's server must then
// listen on that same path, reach it only for the owner, and receive an exact copy of the
// launcher's hand-over.
TEST(SingleInstanceTest, TheHostTakesOverAStaleSocketAndReceivesTheLaunchersHandOver) {
    gui();
    const Folder folder;
    const std::string name = (folder.path() / "com.qorvworks.instance").string();
    leave_stale_socket(name);
    // The arguments include one with spaces and non-ASCII characters, to check that they survive
    // the trip intact.
    const HandOver sent{{"veltramonde", "--from-second-start", "带空格 的参数"}, "/home/u"};
    // The socket file exists, but nothing accepts on it.
    EXPECT_EQ(launcher::hand_over(name, sent), launcher::HandOverOutcome::NoInstance);

    std::optional<HandOver> received;
    framework::InstanceServer server(QString::fromStdString(name),
                                     [&](const HandOver& hand_over) { received = hand_over; });
    ASSERT_TRUE(server.listen().has_value());
    // The socket's mode must be exactly owner read, write and execute.
    EXPECT_EQ(fs::status(name).permissions() & fs::perms::all, fs::perms::owner_all)
        << "only the user may connect";

    // The second start runs on its own thread while this thread processes Qt events, which the
    // loop below does until the callback fills `received` or ten seconds pass.
    std::thread second_start(
        [&] { EXPECT_EQ(launcher::hand_over(name, sent), launcher::HandOverOutcome::HandedOver); });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!received && std::chrono::steady_clock::now() < give_up) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // Joined before the asserts, so the thread's own expectation has finished.
    second_start.join();
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->arguments, sent.arguments);
    EXPECT_EQ(received->cwd, sent.cwd);
}

// A listener in the socket's place that is not the user's own: the start
// hands nothing over and runs on its own.
TEST(SingleInstanceTest, AStrangersFolderGetsNoHandOverAndTheStartRunsOnItsOwn) {
    // With XDG_RUNTIME_DIR removed, the name lies in a subfolder of TMPDIR; the canonical paths
    // are compared because TMPDIR may pass through a symlink.
    gui();
    const Folder folder;
    const Variable xdg("XDG_RUNTIME_DIR", std::nullopt);
    const Variable tmp("TMPDIR", folder.path().string());
    const QString name = framework::instance_name_for(std::string(kAppIdentifier));
    const fs::path socket(name.toStdString());
    ASSERT_EQ(fs::canonical(socket.parent_path().parent_path()), fs::canonical(folder.path()));
    // The test makes the subfolder itself, and a plain Qt server takes the socket name, before any
    // claim is made.
    fs::create_directory(socket.parent_path());
    QLocalServer stranger;
    ASSERT_TRUE(stranger.listen(name)) << stranger.errorString().toStdString();

    struct Case {
        const char* what;
        fs::perms mode;
        bool other_owner;
    };
    // The world-writable case always runs; the other-owner case needs root, since only root can
    // chown the folder to another uid and gid.
    std::vector<Case> cases = {{"a folder anyone can write", fs::perms::all, false}};
    if (::geteuid() == 0) {
        cases.push_back({"another user's folder", fs::perms::owner_all, true});
    }
    for (const Case& c : cases) {
        fs::permissions(socket.parent_path(), c.mode);
        if (c.other_owner) {
            ASSERT_EQ(::chown(socket.parent_path().c_str(), 65534, 65534), 0);
        }
        // The claim must refuse the folder, and handing over through it must fail.
        framework::InstanceClaim claim(name);
        EXPECT_TRUE(claim.refusal().has_value()) << c.what;
        EXPECT_FALSE(claim.hand_over_to_running_instance({{"veltramonde", "--secret"}, "/"}))
            << c.what;
        // Processing events gives any connection that did reach the stranger the chance to show up
        // as pending.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        EXPECT_FALSE(stranger.hasPendingConnections()) << c.what;
        // The launcher's own search also reports no instance for that socket.
        EXPECT_EQ(launcher::hand_over(socket.string(), {{"veltramonde"}, "/"}),
                  launcher::HandOverOutcome::NoInstance)
            << c.what;
    }
}

}  // namespace
}  // namespace veltra::app
