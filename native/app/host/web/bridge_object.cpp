#include "app/host/web/bridge_object.hpp"

#include <chrono>
#include <utility>

#include <QFile>
#include <QWebEnginePage>

#include "app/host/web/asset_scheme.hpp"

namespace veltra::app::web {
namespace {

// Long enough for a burst of device writes to finish, short against any
// stream's step (the capture and music tabs step every 100 ms).
constexpr auto answer_hold = std::chrono::milliseconds(4);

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
    waiting_.clear();
    delivery_queued_ = false;
}

void ReplyChannel::post(BridgeReply reply) {
    std::lock_guard lock(mutex_);
    if (target_ == nullptr) {
        return;
    }
    waiting_.push_back(std::move(reply));
    if (delivery_queued_) {
        return;
    }
    delivery_queued_ = true;
    // Queued even from the GUI thread, so that an answer never overtakes the
    // message of calls that asked for it. Held under the lock: the target cannot be
    // destroyed in between, and Qt drops events of objects destroyed later.
    QMetaObject::invokeMethod(
        target_, [target = target_] { target->add_answers(); }, Qt::QueuedConnection);
}

std::vector<BridgeReply> ReplyChannel::take() {
    std::lock_guard lock(mutex_);
    delivery_queued_ = false;
    return std::exchange(waiting_, {});
}

BridgeObject::BridgeObject(QWebEnginePage& page, std::string window_label, Origin own,
                           std::shared_ptr<ReplyChannel> channel)
    : page_(page),
      window_label_(std::move(window_label)),
      own_(std::move(own)),
      channel_(std::move(channel)),
      hold_(answer_hold) {
    hold_timer_.setSingleShot(true);
    hold_timer_.setTimerType(Qt::PreciseTimer);
    connect(&hold_timer_, &QTimer::timeout, this, &BridgeObject::send_answers);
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
    hold_.called(call.id, AnswerHold::Clock::now());
    if (bridge_ == nullptr) {
        channel_->post(BridgeReply{call.id, false, "\"the command bridge is not ready\""});
        return;
    }
    bridge_->invoke(BridgeCall{call.id, window_label_, origin_of(page_.url()) == own_,
                               std::move(call.name), std::move(call.args_json)});
}

void BridgeObject::add_answers() {
    for (BridgeReply& reply : channel_->take()) {
        hold_.answered(std::move(reply));
    }
    schedule_answers();
}

// Answers that arrive while a message of answers is queued go with it.
void BridgeObject::schedule_answers() {
    if (sending_queued_) {
        return;
    }
    const auto now = AnswerHold::Clock::now();
    const auto at = hold_.send_at(now);
    if (at <= now) {
        sending_queued_ = true;
        hold_timer_.stop();
        QMetaObject::invokeMethod(this, &BridgeObject::send_answers, Qt::QueuedConnection);
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(at - now);
    if (!hold_timer_.isActive() || hold_timer_.remainingTimeAsDuration() > wait) {
        hold_timer_.start(wait);
    }
}

void BridgeObject::send_answers() {
    sending_queued_ = false;
    hold_timer_.stop();
    const std::vector<BridgeReply> answers = hold_.take();
    if (!answers.empty()) {
        Q_EMIT replies(QString::fromStdString(encode_answers(answers)));
    }
}

QString bridge_script_source() {
    return read_resource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + "\n" +
           read_resource(QStringLiteral(":/host/bridge.js"));
}

}  // namespace veltra::app::web
