// What the gateway clients report: keyframe and headroom requests go
// straight to the receiver, everything else through the gateway event queue
// to the main queue, where only the current session's events count.
#include "core/PineappleSettings.h"
#include "link/StreamUplink.h"
#include "platform/files/Defaults.h"
#include "session/AppModel.h"
#include "session/StartControl.h"

namespace tabloom {
namespace {

// Kinds of lines the gateway's events cause.
constexpr PeerLineKind authRequiredKind{"网关报鉴权失效"};
// Log kind for Pineapple AI-level events, which applyPineappleAiLevel uses.
constexpr PeerLineKind aiLevelKind{"菠萝算力事件"};

// Merges several lambdas into one visitor for std::visit.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// clang 14 does not deduce aggregate template arguments by itself.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Each event type reaching this template must expose a sessionID convertible to an optional
// string.
template <class E>
std::optional<std::string> eventSession(const E& e) {
    return e.sessionID;
}

// Keyframe and headroom events carry no session and never match. Any other event counts only if
// both ids exist and are equal; an event for "s1" with no current session is rejected.
bool ofSession(const UplinkEvent& event, const std::optional<std::string>& current) {
    std::optional<std::string> id = std::visit(
        Overloaded{[](const UplinkEvent::needKeyframe&) { return std::optional<std::string>(); },
                   [](const UplinkEvent::boostHeadroom&) { return std::optional<std::string>(); },
                   [](const auto& e) { return eventSession(e); }},
        event.value);
    return id && current && *id == *current;
}

}  // namespace

void AppModel::route(const UplinkEvent& event) {
    // Keyframe and headroom requests are served on the calling thread. They skip both the queue
    // and the session check.
    if (std::holds_alternative<UplinkEvent::needKeyframe>(event.value)) return receiver->requestKeyframe();
    if (auto* boost = std::get_if<UplinkEvent::boostHeadroom>(&event.value))
        return receiver->setBoostHeadroom(boost->value);
    // One main-queue task drains whatever has gathered meanwhile.
    if (!gatewayEvents_.push(event)) return;
    // The task holds only a weak pointer, so a pending drain never keeps the model alive.
    queue()->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->deliverGatewayEvents();
    });
}

void AppModel::deliverGatewayEvents() {
    // Handles every gathered event in the order take returns them.
    for (const auto& event : gatewayEvents_.take()) handle(event);
}

void AppModel::handle(const UplinkEvent& event) {
    // Events from a previous or absent session are dropped before any state changes.
    if (!ofSession(event, *sessionID)) return;

    std::visit(
        Overloaded{
            [this](const UplinkEvent::state& e) {
                uplinkState = e.value;
                // Any state other than streaming stops the encoder and stops accepting server
                // HUDs. Only a welcome or ddzReady turns them back on.
                if (!std::holds_alternative<UplinkState::streaming>(e.value.value)) {
                    acceptServerHUD_ = false;
                    receiver->setEncoderControl(EncoderControl::stopped);
                }
                updateLocalHUD();
            },
            [this](const UplinkEvent::welcome& e) {
                welcome = e.value;
                if (e.value.capture) capture = *e.value.capture;
                // A welcome with gen adopts it. A resumed welcome without gen keeps the current
                // value, and a fresh one without gen resets it to 0.
                if (e.value.gen)
                    hudGen_ = *e.value.gen;
                else if (!e.resumed)
                    hudGen_ = 0;
                acceptServerHUD_ = true;
                // Mahjong and ddz platforms encode landscape. The ddzReady branch below always
                // passes true.
                const bool landscape = GameCatalog::mahjongPlatforms().contains(*platform) ||
                                       GameCatalog::ddzPlatforms().contains(*platform);
                receiver->setEncoderControl(startedEncoderControl(*capture, landscape));
                showLocal(e.resumed ? "云识别已重连·等待画面" : "云识别已连接·等待画面", PipState::idle, "");
            },
            [this](const UplinkEvent::message& e) { handle(e.value); },
            [this](const UplinkEvent::ddzReady& e) {
                hudGen_ = e.generation;
                acceptServerHUD_ = true;
                receiver->setEncoderControl(startedEncoderControl(e.capture, true));
                showLocal(e.resumed ? "斗地主已重连·等待画面" : "斗地主已连接·等待画面", PipState::idle, "");
            },
            [](const UplinkEvent::needKeyframe&) {},
            [](const UplinkEvent::boostHeadroom&) {},
        },
        event.value);
}

void AppModel::handle(const GatewayMessage& message) {
    using M = GatewayMessage;
    std::visit(
        Overloaded{
            [this](const M::hud& m) { applyServerHUD(m.value); },
            [this](const M::advice& m) {
                advice = m.text;
                adviceTransport = m.transport;
            },
            [this](const M::gas& m) {
                // After sign-out a late gas message is ignored, so it cannot bring back the
                // cleared balance.
                if (*loginRequired) return;
                gas = m.value;
                gasKnown = true;
                services_.defaults->set(accountKey("gas"), m.value);
            },
            [this](const M::handCost& m) {
                // Unlike gas, the hand cost is stored even while signed out, which matches
                // requireLogin keeping other platforms' costs.
                handCost = m.value;
                services_.defaults->set(accountKey("handCost"), m.value);
            },
            [this](const M::adviceModel& m) {
                // An unrecognised raw value leaves the active model unchanged.
                if (auto active = AdviceModelSetting::fromRawValue(m.active)) activeAdviceModel = *active;
            },
            [this](const M::pineappleAiLevel& m) { applyPineappleAiLevel(m.selected, m.active, m.message); },
            [this](const M::authRequired& m) {
                peerLog_.log(authRequiredKind, "网关报鉴权失效 → 结束会话、回登录页");
                // An empty gateway message falls back to the default expiry text.
                requireLogin(m.message.empty() ? "登录已过期，请重新登录" : m.message);
            },
            [this](const M::guidance& m) { guidance = m.value; },
            [this](const M::status& m) {
                workerStatus = m.value;
                // The message is preferred, with the stage used when the message is empty. Only
                // the failed and stopped worker states reach the screen.
                const std::string& detail = m.value.message.empty() ? m.value.stage : m.value.message;
                if (m.value.worker == "failed") showLocal("云识别服务异常", PipState::out, detail);
                if (m.value.worker == "stopped") showLocal("云识别服务已停止", PipState::out, detail);
            },
            [this](const M::error& m) { gatewayError = m.value; },
            [](const M::welcome&) {},
            [](const M::pong&) {},
            [](const M::requestKeyframe&) {},
            [](const M::unknown&) {},
        },
        message.value);
}

void AppModel::applyPineappleAiLevel(const std::string& selected, const std::string& active,
                                     const std::string& message) {
    peerLog_.log(aiLevelKind, "菠萝算力事件 selected=" + DiagLog::excerpt(selected) + " active=" +
                                  DiagLog::excerpt(active) + (message.empty() ? "" : " " + DiagLog::excerpt(message)));
    // Every event is logged, but it is applied only during a session started on a Pineapple
    // platform. That session's platform may differ from the one now selected.
    if (!*sessionID || !pineappleSessionPlatform_) return;
    const std::string sessionPlatform = *pineappleSessionPlatform_;
    if (sessionPlatform == *platform) pineappleAiLevelMessage = message;
    auto level = PineappleAiLevel::fromRawValue(active);
    if (!level) return;
    // Nothing is stored or synced when the stored level already equals the reported one.
    if (PineappleSettingsStore::loadAiLevel(sessionPlatform, *services_.defaults) == *level) return;
    PineappleSettingsStore::saveAiLevel(*level, sessionPlatform, *services_.defaults);
    // The shown settings change only when the session's platform is the selected one; otherwise
    // only the store holds the new level.
    if (sessionPlatform == *platform) {
        PineappleSettings changed = *pineappleSettings;
        changed.aiLevel = *level;
        pineappleSettings = changed;
    }
    uplink->syncHelloSettings({{"ai_level", std::string(level->rawValue())}});
}

}  // namespace tabloom
