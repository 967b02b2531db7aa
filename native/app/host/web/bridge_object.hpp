#pragma once
// The object the page reaches through QWebChannel: one property that takes the
// calls of one turn of the page's script and one signal for the answers that
// are ready together (see bridge_batch.hpp). Answers come back on the GUI thread.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "app/core/bridge.hpp"
#include "app/core/bridge_batch.hpp"
#include "app/core/navigation_policy.hpp"

class QWebEnginePage;

namespace veltra::app::web {

class BridgeObject;

// Carries answers from any thread to the bridge object's thread, and drops
// them once the object is gone. Answers that arrive while earlier ones still
// wait for that thread travel with them: a burst of a dozen answers wakes the
// GUI thread once, not a dozen times.
class ReplyChannel {
  public:
    void attach(BridgeObject* target);
    void detach();
    void post(BridgeReply reply);
    // On the target's thread: the answers posted since the last call, in order.
    std::vector<BridgeReply> take();

  private:
    std::mutex mutex_;
    BridgeObject* target_ = nullptr;
    std::vector<BridgeReply> waiting_;
    bool delivery_queued_ = false;
};

class BridgeObject final : public QObject {
    Q_OBJECT
    // The page writes each message of calls into this property. A property
    // write travels to the host alone, where a slot call is answered with a
    // message of its own that the page has no use for: one crossing less per
    // message. Nothing is ever read back, and the change is never signalled.
    Q_PROPERTY(QString calls READ calls WRITE invoke_all NOTIFY calls_changed)
  public:
    BridgeObject(QWebEnginePage& page, std::string window_label, Origin own,
                 std::shared_ptr<ReplyChannel> channel);
    ~BridgeObject() override;

    void set_bridge(Bridge& bridge) { bridge_ = &bridge; }

    // Keeps the answers that the channel carried for the next message of answers.
    void add_answers();

    QString calls() const { return {}; }
    void invoke_all(const QString& calls_json);

  Q_SIGNALS:
    void replies(const QString& answers_json);
    void calls_changed();  // never sent: a written message of calls needs no echo

  private:
    void invoke(BatchedCall call);
    void schedule_answers();
    void send_answers();

    QWebEnginePage& page_;
    std::string window_label_;
    Origin own_;
    std::shared_ptr<ReplyChannel> channel_;
    Bridge* bridge_ = nullptr;
    AnswerHold hold_;
    QTimer hold_timer_;
    bool sending_queued_ = false;
};

// The script that defines window.__native in the page: QWebChannel's own
// client followed by ours.
QString bridge_script_source();

}  // namespace veltra::app::web
