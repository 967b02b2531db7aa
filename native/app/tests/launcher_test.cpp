/*
 * Checks the launcher's side of single-instance start. instance_socket_path picks where the
 * running instance listens. hand_over connects there and writes the encoded hand-over line, and it
 * connects only when the folder and socket belong to this user. check_private_folder and
 * make_private_folder decide which folders count as private. Listener plays a running or crashed
 * instance on a Unix socket, and Folder gives each case its own temporary folder.
 */
#include "app/launcher/launcher.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/core/private_folder.hpp"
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
    // address is zeroed and strncpy copies at most sun_path - 1 bytes, so the path stays
    // terminated. A longer path is cut short. bound_ is true only if both bind and listen succeed,
    // with a backlog of 4.
    explicit Listener(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The cut is for the path Listener binds, not for what hand_over does with a long path.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 4) == 0;
    }
    ~Listener() { close(); }
    // Whether a connection waits to be accepted.
    bool has_pending() const {
        // A timeout of 0 makes poll return at once. A readable listening socket means a connection
        // is waiting to be accepted.
        pollfd poll_fd{fd_, POLLIN, 0};
        return ::poll(&poll_fd, 1, 0) > 0;
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    bool bound() const { return bound_; }
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            // Resetting to -1 makes a second close, as from the destructor after an explicit
            // close(), do nothing.
            fd_ = -1;
        }
    }

    // Reads one connection until the other side closes, or up to `limit`
    // bytes, then drops it.
    std::string receive(std::size_t limit = std::string::npos) {
        // accept blocks until a client connects, so receive is run on its own thread while
        // hand_over runs.
        const int connection = ::accept(fd_, nullptr, nullptr);
        std::string received;
        char buffer[65536];
        // The limit is only checked between reads, so up to one 64 KiB read may pass it. With a
        // limit of 4096 the loop still stops after the first read that reaches it.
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
    // Without a runtime folder: a folder of the user's own below the temporary folder.
    const std::string kOwnFolder = "/com.qorvworks.a%20b/com.qorvworks.instance";
    // With a runtime folder the socket is "<runtime>/com.qorvworks.instance", and a trailing slash
    // does not double it. Without one, or when it is missing, the socket goes in a folder named
    // after the identifier and the encoded user ("a b" becomes a%20b) below the temporary folder.
    // That folder is resolved through links, and /tmp is used when none is given. A missing
    // temporary folder yields an empty path.
    const struct {
        std::optional<std::string> runtime_folder;
        std::optional<std::string> temp_folder;
        std::string path;
    } cases[] = {
        {runtime.string(), temp.string(), runtime.string() + "/com.qorvworks.instance"},
        {runtime.string() + "/", std::nullopt, runtime.string() + "/com.qorvworks.instance"},
        {std::nullopt, temp.string(), real_temp.string() + kOwnFolder},
        {std::nullopt, temp_link.string(), real_temp.string() + kOwnFolder},
        {(folder.path() / "missing").string(), temp.string(), real_temp.string() + kOwnFolder},
        {std::nullopt, std::nullopt, fs::canonical("/tmp").string() + kOwnFolder},
        {std::nullopt, (folder.path() / "missing").string(), ""},
    };
    for (const auto& c : cases) {
        // The fields are identifier, user, runtime folder and temporary folder, in that order.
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
    // The reader starts first. A 300000-byte argument does not fit a socket buffer, so hand_over's
    // writes only finish while the other side reads.
    std::thread reader([&] { received = instance.receive(); });
    EXPECT_EQ(hand_over(socket.string(), sent), HandOverOutcome::HandedOver);
    reader.join();
    // The bytes received must equal the encoded line exactly, not just decode to the same thing.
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
        // Closing the listener leaves its socket file behind with no one listening.
        Listener crashed(stale);
        ASSERT_TRUE(crashed.bound());
    }
    const fs::path regular = folder.path() / "regular";
    std::FILE* file = std::fopen(regular.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // A 120-character name makes the path longer than sockaddr_un's path field can hold.
    const std::string too_long = (folder.path() / std::string(120, 'n')).string();

    // A stale socket, a regular file, a missing path, an overlong path and an empty path each mean
    // no instance is running.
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
    // The instance reads 4096 bytes and then closes. The 4 MiB (4 << 20) write therefore hits a
    // closed connection.
    std::thread reader([&] { instance.receive(4096); });
    // Beyond what the instance accepts; the dropped connection must not end
    // this process with SIGPIPE.
    EXPECT_EQ(hand_over(socket.string(), {{std::string(4 << 20, 'x')}, "/"}),
              HandOverOutcome::HandedOver);
    reader.join();
}

// A user id other than ours, for files that only root can hand to someone else.
constexpr unsigned kStranger = 65534;

// 0700 and 0755 count as private because only the owner can write. Group write (0770), others
// write (0702) and 1777 with the sticky bit do not. make_private_folder agrees with
// check_private_folder on every folder that already exists.
TEST(PrivateFolderTest, OnlyAFolderOfThisUserThatNoOneElseCanWriteIsPrivate) {
    const Folder folder;
    const unsigned me = ::getuid();
    const struct {
        const char* name;
        fs::perms mode;
        bool is_private;
    } modes[] = {
        {"0700", fs::perms::owner_all, true},
        {"0755",
         fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
             fs::perms::others_read | fs::perms::others_exec,
         true},
        {"0770", fs::perms::owner_all | fs::perms::group_all, false},
        {"0702", fs::perms::owner_all | fs::perms::others_write, false},
        {"1777", fs::perms::all | fs::perms::sticky_bit, false},
    };
    for (const auto& c : modes) {
        const fs::path place = folder.path() / c.name;
        fs::create_directory(place);
        fs::permissions(place, c.mode);
        EXPECT_EQ(check_private_folder(place, me).has_value(), c.is_private) << c.name;
        EXPECT_EQ(make_private_folder(place, me).has_value(), c.is_private) << c.name;
    }
    // A link to the private 0700 folder is still refused, because the link itself is checked.
    fs::create_directory_symlink(folder.path() / "0700", folder.path() / "link");
    EXPECT_FALSE(check_private_folder(folder.path() / "link", me)) << "a link is not followed";
    std::FILE* file = std::fopen((folder.path() / "file").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_FALSE(make_private_folder(folder.path() / "file", me));
    EXPECT_FALSE(check_private_folder(folder.path() / "missing", me));

    const fs::path made = folder.path() / "made";
    // A folder that does not exist yet is created with exactly owner read, write and execute.
    ASSERT_TRUE(make_private_folder(made, me));
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
    // The same folder checked for a different user id is refused.
    EXPECT_FALSE(check_private_folder(made, me + 1)) << "another user's";
}

TEST(LauncherTest, HandsOverOnlyToASocketOfThisUserInAFolderOnlyTheyCanWrite) {
    const Folder folder;
    const HandOver start{{"veltramonde", "--secret-argument"}, "/home/u"};

    const fs::path open_folder = folder.path() / "open";
    fs::create_directory(open_folder);
    // A world-writable folder is refused before any connect, so the listener has nothing pending
    // and the secret argument is never sent.
    fs::permissions(open_folder, fs::perms::all);
    Listener in_open_folder(open_folder / "instance");
    ASSERT_TRUE(in_open_folder.bound());
    EXPECT_EQ(hand_over((open_folder / "instance").string(), start), HandOverOutcome::NoInstance);
    EXPECT_FALSE(in_open_folder.has_pending()) << "no connection was even tried";

    // The first part runs without root. Only the cases that give files to another owner are
    // skipped.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "handing files to another user needs root";
    }
    const fs::path theirs = folder.path() / "theirs";
    fs::create_directory(theirs);
    fs::permissions(theirs, fs::perms::owner_all);
    Listener in_their_folder(theirs / "instance");
    ASSERT_TRUE(in_their_folder.bound());
    // The folder now belongs to another user, although the socket inside is still this user's.
    ASSERT_EQ(::chown(theirs.c_str(), kStranger, kStranger), 0);
    EXPECT_EQ(hand_over((theirs / "instance").string(), start), HandOverOutcome::NoInstance);
    EXPECT_FALSE(in_their_folder.has_pending());

    const fs::path mine = folder.path() / "mine";
    fs::create_directory(mine);
    fs::permissions(mine, fs::perms::owner_all);
    Listener their_socket(mine / "instance");
    ASSERT_TRUE(their_socket.bound());
    // lchown changes the socket file itself, leaving a folder of this user that holds another
    // user's socket.
    ASSERT_EQ(::lchown((mine / "instance").c_str(), kStranger, kStranger), 0);
    EXPECT_EQ(hand_over((mine / "instance").string(), start), HandOverOutcome::NoInstance);
    EXPECT_FALSE(their_socket.has_pending());
}

}  // namespace
}  // namespace veltra::app::launcher
