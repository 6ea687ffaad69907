// Broadcast edges into gateway sessions: the start gates, the device
// binding, the two session kinds and the end of a session.
#include "core/AppSettings.h"
#include "core/EventLog.h"
#include "link/DdzUplink.h"
#include "link/StreamUplink.h"
#include "platform/desktop/AppLifecycle.h"
#include "platform/desktop/DeviceInfo.h"
#include "session/AppModel.h"
#include "shared/BuildEnvironment.h"

namespace tabloom {
// Starting a broadcast clears an earlier capture failure. Stopping one ends the session, notifying
// the server, and then applies any held open-platform set, because the platform is now free to
// change.
void AppModel::handleBroadcastChange(bool on) {
    broadcasting = on;
    if (on && captureFailure->has_value()) captureFailure = std::nullopt;
    EventLog::shared().log("broadcast", {{"on", on},
                                         {"platform", *platform},
                                         {"app_state", static_cast<int>(services_.lifecycle->state())}});
    if (on) {
        rememberCurrentGame();
        startSessionIfPossible();
    } else {
        endSession("停止录屏", true);
        settleOpenPlatforms();
    }
    updateLocalHUD();
}

void AppModel::followCapture(plat::BroadcastLauncher& launcher) {
    // The model may be gone by the time a child ends; the queue is not.
    launcher.setWatch({.started =
                           [weak = weak_from_this(), queue = queue()](pid_t) {
                               // Each hop re-locks the weak pointer on the model's queue, so the
                               // callback touches the model only there.
                               queue->async([weak] {
                                   if (auto self = weak.lock()) self->captureStarted();
                               });
                           },
                       .ended =
                           [weak = weak_from_this(), queue = queue()](const plat::BroadcastLauncher::ChildEnd& end) {
                               queue->async([weak, end] {
                                   if (auto self = weak.lock()) self->captureEnded(end);
                               });
                           }});
}

void AppModel::captureStarted() {
    // The sample count is taken when capture starts, so captureEnded can tell whether this run
    // delivered frames.
    samplesAtCaptureStart_ = receiver->countersSnapshot().samples;
    if (!captureFailure->has_value()) return;
    captureFailure = std::nullopt;
    updateLocalHUD();
}

void AppModel::captureEnded(const plat::BroadcastLauncher::ChildEnd& end) {
    // For example, 100 samples at start and still 100 at the end means no frames arrived, and the
    // failure is reported as before the first frame.
    const bool framesArrived = receiver->countersSnapshot().samples > samplesAtCaptureStart_;
    auto failure = CaptureFailure::of(end, framesArrived);
    // An end that went as asked produces no failure and leaves the HUD unchanged.
    if (!failure) return;
    // The launcher's line has the process's own words; this one what the user is shown.
    log_.warning(failure->line());
    captureFailure = std::move(failure);
    updateLocalHUD();
}

void AppModel::startSessionIfPossible() {
    // Each gate that stops here still refreshes the HUD, so the status line shows why no session
    // started. The checks run in order: ready build, broadcasting, no session yet, logged in,
    // stream URL set, platform allowed, token present, account base set, device bound.
    if (!BuildEnvironment::isReady() || !*broadcasting || *sessionID || *loginRequired) return updateLocalHUD();
    auto streamURL = settings_->streamURL();
    if (!streamURL) return updateLocalHUD();
    if (refusesPlatform()) return updateLocalHUD();
    const std::string token = credentials_->token();
    if (token.empty()) return requireLogin("请先登录算力平台");
    auto base = accountBase();
    if (!base) {
        bindingError_ = "登录服务地址未配置";
        return updateLocalHUD();
    }
    // Binding starts only if none is in flight and returns without a session; bindingFinished
    // calls this method again once binding succeeds.
    if (!credentials_->isBound(*base, loginPlatformName())) {
        if (!bindingPlatform_) startBinding(*base);
        return;
    }

    bindingError_.clear();
    if (GameCatalog::ddzPlatforms().contains(*platform))
        startDdzSession(*streamURL, token);
    else
        startStreamSession(*streamURL, token);
}

void AppModel::startBinding(const std::string& base) {
    bindingPlatform_ = *platform;
    // authGeneration_ is noted so an answer that arrives after a sign-out is ignored.
    const std::uint64_t noted = authGeneration_;
    bindingError_.clear();
    credentials_->bindPlatform(base, loginPlatformName(), services_.device->name(),
                               [weak = weak_from_this(), noted, boundPlatform = *platform](auto error) {
                                   auto self = weak.lock();
                                   if (!self || self->authGeneration_ != noted) return;
                                   self->bindingFinished(boundPlatform, error);
                               });
    updateLocalHUD();
}

void AppModel::bindingFinished(const std::string& boundPlatform, const std::optional<X9LoginError>& error) {
    bindingPlatform_.reset();
    // bindingPlatform_ is cleared before this check, so after a platform switch the next attempt
    // can bind again.
    if (*platform != boundPlatform) return;
    if (!error) return startSessionIfPossible();
    // A 401 from the binding call is treated as an expired login rather than a binding error.
    if (*error == X9LoginError::otherBusiness(401)) return requireLogin(loginExpiredMessage);
    const std::string hint = error->hint();
    bindingError_ = hint;
    uplinkState = UplinkState{UplinkState::failed{"设备绑定失败：" + hint}};
    loginMessage = "设备绑定失败：" + hint;
    log_.warning(*loginMessage);
    updateLocalHUD();
}

// What a new session must not inherit of the last one's gateway view.
void AppModel::resetGatewayView() {
    // Starting at 0 lets the new session's first gateway frame through whatever its generation.
    hudGen_ = 0;
    acceptServerHUD_ = false;
    welcome = std::nullopt;
    workerStatus = std::nullopt;
    guidance = std::nullopt;
    gatewayError = std::nullopt;
    receiver->setEncoderControl(EncoderControl::stopped);
}

void AppModel::startStreamSession(const std::string& url, const std::string& token) {
    HelloContext hello = helloContext(boost::urls::url_view(url), token);
    // The advice model is fixed for the length of the session; endSession resets it to the current
    // selection.
    activeAdviceModel = *selectedAdviceModel;
    resetGatewayView();
    sessionIsDdz_ = false;
    pineappleSessionPlatform_ =
        AppSettings::pineapplePlatforms().contains(*platform) ? std::optional(*platform) : std::nullopt;
    // The receiver's video is routed to this client before the session starts.
    receiver->setVideoTarget(uplink);
    const std::string id = uplink->startSession(std::move(hello));
    sessionID = id;
    // Mahjong sessions are not reported with problem reports.
    if (!GameCatalog::mahjongPlatforms().contains(*platform)) lastSessionID = id;
    uplinkState = UplinkState{UplinkState::connecting{1}};
    log_.log("开播 → 新会话 " + id);
    updateLocalHUD();
}

void AppModel::startDdzSession(const std::string& url, const std::string& token) {
    resetGatewayView();
    sessionIsDdz_ = true;
    receiver->setVideoTarget(ddzUplink);
    // Unlike stream sessions, a ddz session's ID is always kept for problem reports.
    const std::string id = ddzUplink->start(url, token, credentials_->machineID());
    sessionID = id;
    lastSessionID = id;
    uplinkState = UplinkState{UplinkState::connecting{1}};
    log_.log("开播 → 斗地主会话 " + id);
    updateLocalHUD();
}

void AppModel::endSession(const std::string& reason, bool notifyServer) {
    // Without a session nothing happens, so repeated calls do no harm.
    if (!*sessionID) return;
    // sessionIsDdz_ picks the client; the ddz client's stop does not take notifyServer.
    if (sessionIsDdz_)
        ddzUplink->stop(reason);
    else
        uplink->endSession(reason, notifyServer);
    receiver->setEncoderControl(EncoderControl::stopped);
    // Advice text is cleared only for mahjong platforms.
    if (GameCatalog::mahjongPlatforms().contains(*platform)) {
        advice = "";
        adviceTransport = "";
    }
    sessionID = std::nullopt;
    pineappleSessionPlatform_.reset();
    pineappleAiLevelMessage = "";
    uplinkState = UplinkState{};
    activeAdviceModel = *selectedAdviceModel;
    acceptServerHUD_ = false;
    welcome = std::nullopt;
    guidance = std::nullopt;
    updateLocalHUD();
}

std::function<void()> AppModel::goodbyeFromAnyThread() const {
    // Captures weak pointers to the two clients rather than the model, and reads appExitReason
    // only when run. Both clients are told, whichever of them holds a session.
    return [stream = std::weak_ptr(uplink), ddz = std::weak_ptr(ddzUplink)] {
        const std::string reason = appExitReason;
        if (auto client = stream.lock()) client->endSession(reason, true);
        if (auto client = ddz.lock()) client->stop(reason);
    };
}

}  // namespace tabloom
