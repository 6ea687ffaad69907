/*
 * Mirrors the session model's observable values as Qt properties. The constructor subscribes once
 * to each model value and turns every notification into an argument-free change signal. QML then
 * calls the matching getter, which reads the model's current value and converts it to a Qt type.
 * Two properties, canChangePlatform and adviceModelPending, are computed on each read instead of
 * observed. The observers of their inputs emit those properties' signals as well.
 */
#include "shell/AppModelBridge.h"

#include "session/AppModel.h"

namespace tabloom {
namespace {

// An absent value becomes a null QString, which QML sees as an empty string.
QString textOf(const std::optional<std::string>& value) { return value ? QString::fromStdString(*value) : QString(); }

// Keeps the set's own iteration order, and an empty set gives an empty list.
QStringList listOf(const PlatformSet& keys) {
    QStringList list;
    for (const auto& key : keys) list.append(QString::fromStdString(key));
    return list;
}

// An absent date gives an invalid QDateTime. The count is taken as milliseconds since the Unix
// epoch, as fromMSecsSinceEpoch expects, and any finer precision is truncated.
QDateTime dateOf(const std::optional<AppModel::Date>& date) {
    if (!date) return {};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms);
}

QString rawOf(const AdviceModelSetting& setting) {
    const std::string_view raw = setting.rawValue();
    // A string_view need not be null-terminated, so the length is passed explicitly and the bytes
    // are read as UTF-8.
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

}  // namespace

// Each callback captures this, and its token goes into observers_, so the subscriptions are held
// for as long as the bridge.
AppModelBridge::AppModelBridge(std::shared_ptr<AppModel> model, QObject* parent)
    : QObject(parent), model_(std::move(model)) {
    observers_.push_back(model_->loginRequired.observe([this](const auto&) {
        // Signals carry no value. A QML binding re-reads through the getter, so each getter must
        // return the very model value observed here.
        emit loginRequiredChanged();
    }));
    observers_.push_back(model_->loginBusy.observe([this](const auto&) {
        emit loginBusyChanged();
        // loginBusy feeds canChangePlatform, so its change re-announces that property as well.
        emit canChangePlatformChanged();
    }));
    observers_.push_back(model_->loginMessage.observe([this](const auto&) {
        emit loginMessageChanged();
    }));
    observers_.push_back(model_->verifyCodeSent.observe([this](const auto&) {
        emit verifyCodeSentChanged();
    }));
    observers_.push_back(model_->verifyCodeCooldown.observe([this](const auto&) {
        emit verifyCodeCooldownChanged();
    }));
    observers_.push_back(model_->accountName.observe([this](const auto&) {
        emit accountNameChanged();
    }));
    observers_.push_back(model_->gas.observe([this](const auto&) {
        emit gasChanged();
    }));
    observers_.push_back(model_->gasKnown.observe([this](const auto&) {
        emit gasKnownChanged();
    }));
    observers_.push_back(model_->profileRefreshing.observe([this](const auto&) {
        emit profileRefreshingChanged();
    }));
    observers_.push_back(model_->profileRefreshFailed.observe([this](const auto&) {
        emit profileRefreshFailedChanged();
    }));
    observers_.push_back(model_->handCost.observe([this](const auto&) {
        emit handCostChanged();
    }));
    observers_.push_back(model_->loginExpiry.observe([this](const auto&) {
        emit loginExpiryChanged();
    }));
    observers_.push_back(model_->expiringSoon.observe([this](const auto&) {
        emit expiringSoonChanged();
    }));
    observers_.push_back(model_->serverBase.observe([this](const auto&) {
        emit serverBaseChanged();
    }));
    observers_.push_back(model_->openPlatforms.observe([this](const auto&) {
        emit openPlatformsChanged();
    }));
    observers_.push_back(model_->platform.observe([this](const auto&) {
        emit platformChanged();
    }));
    observers_.push_back(model_->lastGameID.observe([this](const auto&) {
        emit lastGameIDChanged();
    }));
    observers_.push_back(model_->x9Endpoint.observe([this](const auto&) {
        emit x9EndpointChanged();
    }));
    observers_.push_back(model_->broadcasting.observe([this](const auto&) {
        emit broadcastingChanged();
        // Broadcasting also feeds canChangePlatform.
        emit canChangePlatformChanged();
    }));
    observers_.push_back(model_->sessionID.observe([this](const auto&) {
        emit sessionIDChanged();
        // A value that feeds canChangePlatform needs its own emit of canChangePlatformChanged in
        // its observer, as here. Otherwise QML bindings keep showing a stale result.
        emit canChangePlatformChanged();
    }));
    observers_.push_back(model_->pipActive.observe([this](const auto&) {
        emit pipActiveChanged();
    }));
    observers_.push_back(model_->pipMinimized.observe([this](const auto&) {
        emit pipMinimizedChanged();
    }));
    observers_.push_back(model_->pipGuideDone.observe([this](const auto&) {
        emit pipGuideDoneChanged();
    }));
    observers_.push_back(model_->pipStripGuideDone.observe([this](const auto&) {
        emit pipStripGuideDoneChanged();
    }));
    observers_.push_back(model_->pipDdzGuideDone.observe([this](const auto&) {
        emit pipDdzGuideDoneChanged();
    }));
    observers_.push_back(model_->pipMajsoulGuideDone.observe([this](const auto&) {
        emit pipMajsoulGuideDoneChanged();
    }));
    observers_.push_back(model_->receiverError.observe([this](const auto&) {
        emit receiverErrorChanged();
    }));
    observers_.push_back(model_->advice.observe([this](const auto&) {
        emit adviceChanged();
    }));
    observers_.push_back(model_->adviceTransport.observe([this](const auto&) {
        emit adviceTransportChanged();
    }));
    observers_.push_back(model_->pineappleAiLevelMessage.observe([this](const auto&) {
        emit pineappleAiLevelMessageChanged();
    }));
    observers_.push_back(model_->selectedAdviceModel.observe([this](const auto&) {
        emit selectedAdviceModelChanged();
        // adviceModelPending compares the selected and active settings, so a change to either
        // re-announces it.
        emit adviceModelPendingChanged();
    }));
    observers_.push_back(model_->activeAdviceModel.observe([this](const auto&) {
        emit activeAdviceModelChanged();
        emit adviceModelPendingChanged();
    }));
    observers_.push_back(model_->logReportBusy.observe([this](const auto&) {
        emit logReportBusyChanged();
    }));
    observers_.push_back(model_->logReportMessage.observe([this](const auto&) {
        emit logReportMessageChanged();
    }));
    observers_.push_back(model_->logReportOK.observe([this](const auto&) {
        emit logReportOKChanged();
    }));
}

// Releases the subscription tokens and this bridge's share of the model.
AppModelBridge::~AppModelBridge() = default;

bool AppModelBridge::loginRequired() const {
    // Each getter reads the model at call time and nothing is cached, so a read between
    // notifications still sees the latest value.
    const auto& v = model_->loginRequired.get();
    return v;
}

bool AppModelBridge::loginBusy() const {
    const auto& v = model_->loginBusy.get();
    return v;
}

QString AppModelBridge::loginMessage() const {
    const auto& v = model_->loginMessage.get();
    // fromStdString takes the model's std::string as UTF-8, and the other QString getters below
    // convert the same way.
    return QString::fromStdString(v);
}

bool AppModelBridge::verifyCodeSent() const {
    const auto& v = model_->verifyCodeSent.get();
    return v;
}

int AppModelBridge::verifyCodeCooldown() const {
    const auto& v = model_->verifyCodeCooldown.get();
    return v;
}

QString AppModelBridge::accountName() const {
    const auto& v = model_->accountName.get();
    return QString::fromStdString(v);
}

qint64 AppModelBridge::gas() const {
    const auto& v = model_->gas.get();
    return v;
}

bool AppModelBridge::gasKnown() const {
    const auto& v = model_->gasKnown.get();
    return v;
}

bool AppModelBridge::profileRefreshing() const {
    const auto& v = model_->profileRefreshing.get();
    return v;
}

bool AppModelBridge::profileRefreshFailed() const {
    const auto& v = model_->profileRefreshFailed.get();
    return v;
}

qint64 AppModelBridge::handCost() const {
    const auto& v = model_->handCost.get();
    return v;
}

// Null when no expiry is known; see dateOf.
QDateTime AppModelBridge::loginExpiry() const {
    const auto& v = model_->loginExpiry.get();
    return dateOf(v);
}

bool AppModelBridge::expiringSoon() const {
    const auto& v = model_->expiringSoon.get();
    return v;
}

QString AppModelBridge::serverBase() const {
    const auto& v = model_->serverBase.get();
    return QString::fromStdString(v);
}

// Built fresh on every read, so QML receives its own copy of the list.
QStringList AppModelBridge::openPlatforms() const {
    const auto& v = model_->openPlatforms.get();
    return listOf(v);
}

QString AppModelBridge::platform() const {
    const auto& v = model_->platform.get();
    return QString::fromStdString(v);
}

// Empty when no game ID is stored.
QString AppModelBridge::lastGameID() const {
    const auto& v = model_->lastGameID.get();
    return textOf(v);
}

QString AppModelBridge::x9Endpoint() const {
    const auto& v = model_->x9Endpoint.get();
    return QString::fromStdString(v);
}

bool AppModelBridge::broadcasting() const {
    const auto& v = model_->broadcasting.get();
    return v;
}

// Empty when there is no session ID, so QML cannot tell an absent ID from an empty one.
QString AppModelBridge::sessionID() const {
    const auto& v = model_->sessionID.get();
    return textOf(v);
}

bool AppModelBridge::pipActive() const {
    const auto& v = model_->pipActive.get();
    return v;
}

bool AppModelBridge::pipMinimized() const {
    const auto& v = model_->pipMinimized.get();
    return v;
}

bool AppModelBridge::pipGuideDone() const {
    const auto& v = model_->pipGuideDone.get();
    return v;
}

bool AppModelBridge::pipStripGuideDone() const {
    const auto& v = model_->pipStripGuideDone.get();
    return v;
}

bool AppModelBridge::pipDdzGuideDone() const {
    const auto& v = model_->pipDdzGuideDone.get();
    return v;
}

bool AppModelBridge::pipMajsoulGuideDone() const {
    const auto& v = model_->pipMajsoulGuideDone.get();
    return v;
}

QString AppModelBridge::receiverError() const {
    const auto& v = model_->receiverError.get();
    return QString::fromStdString(v);
}

QString AppModelBridge::advice() const {
    const auto& v = model_->advice.get();
    return QString::fromStdString(v);
}

QString AppModelBridge::adviceTransport() const {
    const auto& v = model_->adviceTransport.get();
    return QString::fromStdString(v);
}

QString AppModelBridge::pineappleAiLevelMessage() const {
    const auto& v = model_->pineappleAiLevelMessage.get();
    return QString::fromStdString(v);
}

// The setting's rawValue text, converted as UTF-8.
QString AppModelBridge::selectedAdviceModel() const {
    const auto& v = model_->selectedAdviceModel.get();
    return rawOf(v);
}

QString AppModelBridge::activeAdviceModel() const {
    const auto& v = model_->activeAdviceModel.get();
    return rawOf(v);
}

bool AppModelBridge::logReportBusy() const {
    const auto& v = model_->logReportBusy.get();
    return v;
}

QString AppModelBridge::logReportMessage() const {
    const auto& v = model_->logReportMessage.get();
    return QString::fromStdString(v);
}

bool AppModelBridge::logReportOK() const {
    const auto& v = model_->logReportOK.get();
    return v;
}

// Computed by the model on each read. Its change signal comes only from the loginBusy,
// broadcasting and sessionID observers.
bool AppModelBridge::canChangePlatform() const { return model_->canChangePlatform(); }

// True while the selected and active settings differ, using only operator== on the setting type;
// equal settings give false.
bool AppModelBridge::adviceModelPending() const { return !(model_->selectedAdviceModel.get() == model_->activeAdviceModel.get()); }

}  // namespace tabloom
