#pragma once
// The object the page reaches through QWebChannel: one slot for the calls of
// one turn of the page's script and one signal for the answers that are
// ready together (see bridge_batch.hpp). Answers come back on the GUI thread.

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
// them once the object is gone.
class ReplyChannel {
  public:
    void attach(BridgeObject* target);
    void detach();
    void post(BridgeReply reply);

  private:
    std::mutex mutex_;
    BridgeObject* target_ = nullptr;
};

class BridgeObject final : public QObject {
    Q_OBJECT
  public:
    BridgeObject(QWebEnginePage& page, std::string window_label, Origin own,
                 std::shared_ptr<ReplyChannel> channel);
    ~BridgeObject() override;

    void set_bridge(Bridge& bridge) { bridge_ = &bridge; }

    // Keeps an answer for the next message of answers.
    void add_answer(BridgeReply reply);

  public Q_SLOTS:
    void invoke_all(const QString& calls_json);

  Q_SIGNALS:
    void replies(const QString& answers_json);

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
