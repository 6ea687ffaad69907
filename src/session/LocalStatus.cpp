#include "session/LocalStatus.h"

#include <type_traits>

#include "core/GameCatalog.h"
#include "link/ShownText.h"

namespace tabloom {
namespace {

LocalStatus uplinkStatus(const SessionStatusInputs& in) {
    return std::visit(
        [&](const auto& state) -> LocalStatus {
            using S = std::decay_t<decltype(state)>;
            if constexpr (std::is_same_v<S, UplinkState::failed>) {
                if (in.sessionIsDdz) return {"斗地主连接失败", PipState::out, state.reason};
                return {"云识别连接失败", PipState::out, in.gatewayError ? in.gatewayError->code : ""};
            } else if constexpr (std::is_same_v<S, UplinkState::retrying>) {
                return {"云识别断开·重连中", PipState::netDown, ""};
            } else if constexpr (std::is_same_v<S, UplinkState::idle>) {
                return {"云识别未连接", PipState::idle, ""};
            } else if constexpr (std::is_same_v<S, UplinkState::streaming>) {
                return {"云识别已连接·等待画面", PipState::idle, ""};
            } else {
                return {"连接云识别…", PipState::idle, ""};
            }
        },
        in.uplinkState.value);
}

}  // namespace

LocalStatus localStatus(const SessionStatusInputs& in) {
    if (in.loginRequired) return {"请先登录", PipState::adjustSettings, "云识别"};
    if (in.serverBase.empty()) return {"请先设置服务器地址", PipState::adjustSettings, "设置"};
    // Not the waiting frame or a first-use guide, which would look as if it recorded.
    if (!in.broadcasting && in.captureFailure)
        return {in.captureFailure->title(), PipState::out, in.captureFailure->reason};
    if (!in.broadcasting) return {"等待开始录屏", PipState::idle, ""};
    // Kept while its cause holds, so the user sees why no session runs.
    if (in.platformRefused) return {"HHPoker 暂未开放", PipState::adjustSettings, ""};
    if (in.bindingPlatform) return {"正在绑定设备…", PipState::idle, GameCatalog::platformTitle(in.platform)};
    if (!in.bindingError.empty()) return {"设备绑定失败", PipState::adjustSettings, in.bindingError};
    return uplinkStatus(in);
}

std::string majsoulStatus(const SessionStatusInputs& in) {
    if (in.bindingPlatform) return "正在绑定设备…";
    if (!in.bindingError.empty()) return "设备绑定失败：" + in.bindingError;
    // A gateway's error code and message, or its close reason, each cut where read, make a reason longer than a line.
    if (in.broadcasting) return ShownText::line(in.uplinkState.label());
    return "开始录屏后切到 " + GameCatalog::platformTitle("majsoul") + "，建议显示在悬浮窗";
}

}  // namespace tabloom
