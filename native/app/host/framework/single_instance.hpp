#pragma once
// One instance per user: the first start listens on a local socket named after
// the application identifier and the user; a later start hands its command
// line over through it and ends. On Unix the socket lies in XDG_RUNTIME_DIR,
// else in a folder of its own (mode 0700) below the temporary folder.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

#include "app/core/hand_over.hpp"

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace veltra::app::framework {

using app::decode_hand_over;
using app::encode_hand_over;
using app::HandOver;

QString instance_name_for(const std::string& identifier);

// Held from the check until the first instance listens, so that two starts at
// the same moment cannot both become the first.
class InstanceClaim {
  public:
    explicit InstanceClaim(const QString& name);
    ~InstanceClaim();
    InstanceClaim(const InstanceClaim&) = delete;
    InstanceClaim& operator=(const InstanceClaim&) = delete;

    // True when a running instance took the hand-over. Needs no QCoreApplication.
    // Only a socket of this user, in a folder no one else can write, is tried.
    bool hand_over_to_running_instance(const HandOver& hand_over);
    const QString& name() const { return name_; }
    // Why this start cannot take part in the single-instance check (the
    // socket's folder is not private to the user); it then runs on its own.
    const std::optional<std::string>& refusal() const { return refusal_; }

  private:
    QString name_;
    std::optional<std::string> refusal_;
    std::unique_ptr<QLockFile> lock_;
};

class InstanceServer final : public QObject {
    Q_OBJECT
  public:
    using Handler = std::function<void(const HandOver&)>;
    InstanceServer(QString name, Handler handler);
    ~InstanceServer() override;

    // Removes a socket left behind by a crashed instance when the name is taken.
    std::expected<void, std::string> listen();

  private:
    void accept_connections();
    void read_from(QLocalSocket* socket);

    QString name_;
    Handler handler_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace veltra::app::framework
