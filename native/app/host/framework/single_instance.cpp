/*
 * Keeps one running instance per user through a local socket. instance_name_for derives the shared
 * name. On Unix, InstanceClaim first makes the socket's folder private to the user. It then takes
 * a lock file tied to that name, and hand_over_to_running_instance sends the encoded command line
 * to whatever listens there. When nothing answers, InstanceServer listens on the same name,
 * clearing a leftover socket once, and passes each decoded line to its handler. The claim's
 * QLockFile releases the lock only when the claim is destroyed.
 */
#include "app/host/framework/single_instance.hpp"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include "app/core/instance_name.hpp"
#if !defined(_WIN32)
#include <unistd.h>

#include "app/core/private_folder.hpp"
#endif
#include "platform/folders.hpp"

namespace veltra::app::framework {
namespace {

constexpr int kConnectMs = 200;
constexpr int kWriteMs = 1000;
constexpr int kLockWaitMs = 2000;
constexpr int kIdleConnectionMs = 2000;
// 1 << 20 bytes caps both the socket's read buffer and the line read from it.
constexpr qint64 kMaxHandOverBytes = 1 << 20;

#if !defined(_WIN32)
// An unset variable and one set to an empty string both give nullopt, so an empty XDG_RUNTIME_DIR
// counts as absent.
std::optional<std::string> variable(const char* name) {
    const QByteArray value = qgetenv(name);
    if (value.isEmpty()) {
        return std::nullopt;
    }
    return value.toStdString();
}
#endif

// An absolute name gets its lock beside it, e.g. /a/b.sock gives /a/b.sock.lock; any other name,
// e.g. app, gives <temp>/app.lock.
QString lock_path_for(const QString& name) {
    if (QDir::isAbsolutePath(name)) {
        return name + ".lock";
    }
    return QDir::tempPath() + "/" + name + ".lock";
}

}  // namespace

QString instance_name_for(const std::string& identifier) {
    // Every start that finds no user name uses "unknown", so all of them share one name.
    const std::string user = platform::system_folders().user_name().value_or("unknown");
#if defined(_WIN32)
    return QString::fromStdString(instance_server_name(identifier, user, std::nullopt));
#else
    return QString::fromStdString(
        instance_socket_file(identifier, user, variable("XDG_RUNTIME_DIR"), variable("TMPDIR"))
            .string());
#endif
}

InstanceClaim::InstanceClaim(const QString& name) : name_(name) {
#if !defined(_WIN32)
    // Once refusal_ is set no lock is taken, and hand_over_to_running_instance returns false at
    // once.
    if (name_.isEmpty()) {
        refusal_ = "there is no temporary folder";
        return;
    }
    const std::filesystem::path socket(name_.toStdString());
    // The socket's parent folder must be private to this user id before anything is tried there;
    // its error text becomes the refusal.
    if (auto folder = make_private_folder(socket.parent_path(), ::getuid()); !folder) {
        refusal_ = folder.error();
        return;
    }
#endif
    // tryLock waits up to 2000 ms, so a second start blocks here while the first still holds the
    // claim.
    lock_ = std::make_unique<QLockFile>(lock_path_for(name));
    // Someone else's stale or foreign lock must not keep the program from
    // starting: without the lock the check is only less exact.
    if (!lock_->tryLock(kLockWaitMs)) {
        lock_.reset();
    }
}

InstanceClaim::~InstanceClaim() = default;

bool InstanceClaim::hand_over_to_running_instance(const HandOver& hand_over) {
    if (refusal_) {
        return false;
    }
#if !defined(_WIN32)
    // Someone else's listener must not receive this start's command line.
    if (!check_own_socket(name_.toStdString(), ::getuid())) {
        return false;
    }
#endif
    QLocalSocket socket;
    socket.connectToServer(name_);
    // No connection within 200 ms counts as no running instance.
    if (!socket.waitForConnected(kConnectMs)) {
        return false;
    }
    const std::string line = encode_hand_over(hand_over);
    socket.write(line.data(), static_cast<qint64>(line.size()));
    // The buffer drains in steps of up to 1000 ms; a step that times out ends the loop, leaving
    // the rest unsent.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kWriteMs)) {
            break;
        }
    }
    socket.disconnectFromServer();
    // disconnectFromServer may already have closed the socket; waiting only when it has not avoids
    // a useless wait.
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(kWriteMs);
    }
    // It listened, so it runs: this start ends whether or not every byte went.
    return true;
}

InstanceServer::InstanceServer(QString name, Handler handler)
    : name_(std::move(name)),
      handler_(std::move(handler)),
      server_(std::make_unique<QLocalServer>()) {
    // UserAccessOption restricts the socket to the current user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, &InstanceServer::accept_connections);
}

InstanceServer::~InstanceServer() = default;

std::expected<void, std::string> InstanceServer::listen() {
    if (server_->listen(name_)) {
        return {};
    }
    // Nobody answered the check, so whatever holds the name is left over.
    QLocalServer::removeServer(name_);
    if (server_->listen(name_)) {
        return {};
    }
    // Only the second attempt's error text is returned.
    return std::unexpected(server_->errorString().toStdString());
}

void InstanceServer::accept_connections() {
    // Takes every pending connection per signal. Each socket becomes a child of this object and is
    // deleted once disconnected. It is aborted after 2000 ms in any state, so a silent client
    // cannot keep it.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        socket->setReadBufferSize(kMaxHandOverBytes);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read_from(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The socket is the timer's context, so a socket deleted earlier cancels its abort.
        QTimer::singleShot(kIdleConnectionMs, socket, [socket] { socket->abort(); });
    }
}

void InstanceServer::read_from(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        // With the buffer capped at 1 MiB, a client that fills it without a newline can never
        // complete a line and is cut off.
        if (socket->bytesAvailable() >= kMaxHandOverBytes) {
            socket->abort();
        }
        return;
    }
    const QByteArray line = socket->readLine(kMaxHandOverBytes);
    // Only the first line counts. A line that does not decode is dropped without calling the
    // handler.
    socket->disconnectFromServer();
    if (const std::optional<HandOver> hand_over = decode_hand_over(line.toStdString())) {
        handler_(*hand_over);
    }
}

}  // namespace veltra::app::framework
