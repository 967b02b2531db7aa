#include "app/launcher/launcher.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/tests/temp_folder.hpp"

namespace veltra::app::launcher {
namespace {

namespace fs = std::filesystem;

// One private folder per test.
class Folder : public test_support::TempFolder {
  public:
    Folder() : test_support::TempFolder("launcher-test") {}
};

// A listening socket that is closed without removing its file, as a crashed
// instance leaves it; or kept open as a running one.
class Listener {
  public:
    explicit Listener(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 4) == 0;
    }
    ~Listener() { close(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    bool bound() const { return bound_; }
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    // Reads one connection until the other side closes, or up to `limit`
    // bytes, then drops it.
    std::string receive(std::size_t limit = std::string::npos) {
        const int connection = ::accept(fd_, nullptr, nullptr);
        std::string received;
        char buffer[65536];
        while (received.size() < limit) {
            const ssize_t got = ::read(connection, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            received.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(connection);
        return received;
    }

  private:
    int fd_;
    bool bound_ = false;
};

TEST(LauncherTest, SocketPathIsNamedLikeTheHostsLocalSocket) {
    const Folder folder;
    const fs::path runtime = folder.path() / "runtime";
    const fs::path temp = folder.path() / "temp";
    const fs::path temp_link = folder.path() / "temp-link";
    fs::create_directory(runtime);
    fs::create_directory(temp);
    fs::create_directory_symlink(temp, temp_link);
    const fs::path real_temp = fs::canonical(temp);
    const struct {
        std::optional<std::string> runtime_folder;
        std::optional<std::string> temp_folder;
        std::string path;
    } cases[] = {
        {runtime.string(), temp.string(), runtime.string() + "/com.qorvworks.instance"},
        {runtime.string() + "/", std::nullopt, runtime.string() + "/com.qorvworks.instance"},
        {std::nullopt, temp.string(), real_temp.string() + "/com.qorvworks.a%20b.instance"},
        {std::nullopt, temp_link.string(), real_temp.string() + "/com.qorvworks.a%20b.instance"},
        {(folder.path() / "missing").string(), temp.string(),
         real_temp.string() + "/com.qorvworks.a%20b.instance"},
        {std::nullopt, std::nullopt,
         fs::canonical("/tmp").string() + "/com.qorvworks.a%20b.instance"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(instance_socket_path({"com.qorvworks", "a b", c.runtime_folder, c.temp_folder}),
                  c.path)
            << c.runtime_folder.value_or("-") << " " << c.temp_folder.value_or("-");
    }
}

TEST(LauncherTest, HandsOverTheLineTheInstanceDecodes) {
    const Folder folder;
    const fs::path socket = folder.path() / "instance";
    Listener instance(socket);
    ASSERT_TRUE(instance.bound());
    // Longer than a socket buffer: written in parts while the instance reads.
    const HandOver sent{
        {"veltramonde", "--from-second-start", "带空格 的参数", std::string(300000, 'x')},
        "/home/u"};
    std::string received;
    std::thread reader([&] { received = instance.receive(); });
    EXPECT_EQ(hand_over(socket.string(), sent), HandOverOutcome::HandedOver);
    reader.join();
    EXPECT_EQ(received, encode_hand_over(sent));
    const std::optional<HandOver> decoded = decode_hand_over(received);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->arguments, sent.arguments);
    EXPECT_EQ(decoded->cwd, sent.cwd);
}

TEST(LauncherTest, NothingListeningMeansNoInstanceAndLeavesTheFileToTheHost) {
    const Folder folder;
    const fs::path stale = folder.path() / "stale";
    {
        Listener crashed(stale);
        ASSERT_TRUE(crashed.bound());
    }
    const fs::path regular = folder.path() / "regular";
    std::FILE* file = std::fopen(regular.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    const std::string too_long = (folder.path() / std::string(120, 'n')).string();

    for (const std::string& path : {stale.string(), regular.string(),
                                    (folder.path() / "absent").string(), too_long, std::string()}) {
        EXPECT_EQ(hand_over(path, {{"veltramonde"}, "/"}), HandOverOutcome::NoInstance) << path;
    }
    EXPECT_TRUE(fs::exists(stale)) << "the host removes a stale socket, under its lock";
}

TEST(LauncherTest, AnInstanceDroppingAnOverlongHandOverStillEndsThisStart) {
    const Folder folder;
    const fs::path socket = folder.path() / "instance";
    Listener instance(socket);
    ASSERT_TRUE(instance.bound());
    std::thread reader([&] { instance.receive(4096); });
    // Beyond what the instance accepts; the dropped connection must not end
    // this process with SIGPIPE.
    EXPECT_EQ(hand_over(socket.string(), {{std::string(4 << 20, 'x')}, "/"}),
              HandOverOutcome::HandedOver);
    reader.join();
}

}  // namespace
}  // namespace veltra::app::launcher
