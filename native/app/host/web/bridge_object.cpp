#include "app/host/web/bridge_object.hpp"

#include <utility>

#include <QFile>
#include <QWebEnginePage>

#include "app/host/web/asset_scheme.hpp"

namespace veltra::app::web {
namespace {

QString read_resource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

}  // namespace

void ReplyChannel::attach(BridgeObject* target) {
    std::lock_guard lock(mutex_);
    target_ = target;
}

void ReplyChannel::detach() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
}

void ReplyChannel::post(BridgeReply reply) {
    std::lock_guard lock(mutex_);
    if (target_ == nullptr) {
        return;
    }
    // Queued even from the GUI thread, so that an answer never overtakes the
    // slot call that asked for it. Held under the lock: the target cannot be
    // destroyed in between, and Qt drops events of objects destroyed later.
    QMetaObject::invokeMethod(
        target_, [target = target_, reply = std::move(reply)] { target->add_answer(reply); },
        Qt::QueuedConnection);
}

BridgeObject::BridgeObject(QWebEnginePage& page, std::string window_label, Origin own,
                           std::shared_ptr<ReplyChannel> channel)
    : page_(page),
      window_label_(std::move(window_label)),
      own_(std::move(own)),
      channel_(std::move(channel)) {
    channel_->attach(this);
}

BridgeObject::~BridgeObject() {
    channel_->detach();
}

void BridgeObject::invoke_all(const QString& calls_json) {
    for (BatchedCall& call : decode_calls(calls_json.toStdString())) {
        invoke(std::move(call));
    }
}

void BridgeObject::invoke(BatchedCall call) {
    if (bridge_ == nullptr) {
        channel_->post(BridgeReply{call.id, false, "\"the command bridge is not ready\""});
        return;
    }
    bridge_->invoke(BridgeCall{call.id, window_label_, origin_of(page_.url()) == own_,
                               std::move(call.name), std::move(call.args_json)});
}

// Answers that arrive while a message of answers is queued go with it.
void BridgeObject::add_answer(BridgeReply reply) {
    answers_.push_back(std::move(reply));
    if (sending_queued_) {
        return;
    }
    sending_queued_ = true;
    QMetaObject::invokeMethod(this, &BridgeObject::send_answers, Qt::QueuedConnection);
}

void BridgeObject::send_answers() {
    sending_queued_ = false;
    const std::vector<BridgeReply> answers = std::exchange(answers_, {});
    if (!answers.empty()) {
        Q_EMIT replies(QString::fromStdString(encode_answers(answers)));
    }
}

QString bridge_script_source() {
    return read_resource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + "\n" +
           read_resource(QStringLiteral(":/host/bridge.js"));
}

}  // namespace veltra::app::web
