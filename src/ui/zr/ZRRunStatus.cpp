/*
 * Turns the run state into the lobby's status tags and turns the default skin's banners into ZR
 * tones and symbols. tags always returns three tags in a fixed order, with the connection tag in
 * the middle. zrStatusBanners keeps the order and the texts of statusBanners and changes only the
 * tone and the symbol.
 */
#include "ui/zr/ZRRunStatus.h"

#include <type_traits>

#include "ui/common/StatusBannerList.h"

namespace tabloom {

ZRStatusTag ZRRunStatus::connectionTag() const {
    // The binding checks come before the uplink state, so a pending binding hides even a failed
    // connection.
    if (bindingPending) return {"正在绑定设备", ZRTone::info, "link"};
    if (bindingFailed) return {"设备绑定失败", ZRTone::error, "link"};
    // The if constexpr chain is decided per alternative at compile time; any alternative not named
    // falls through to the info tag.
    return std::visit(
        [](const auto& state) -> ZRStatusTag {
            using Case = std::decay_t<decltype(state)>;
            if constexpr (std::is_same_v<Case, UplinkState::retrying>)
                return {"断开重连中", ZRTone::warning, "wifi.exclamationmark"};
            else if constexpr (std::is_same_v<Case, UplinkState::failed>)
                return {"连接失败", ZRTone::error, "xmark.icloud"};
            else if constexpr (std::is_same_v<Case, UplinkState::idle>)
                return {"云识别未连接", ZRTone::neutral, "icloud.slash"};
            else if constexpr (std::is_same_v<Case, UplinkState::streaming>)
                return {"云识别已连接", ZRTone::success, "icloud"};
            else  // connecting and handshaking read the same
                return {"连接中", ZRTone::info, "arrow.triangle.2.circlepath"};
        },
        uplink.value);
}

std::vector<ZRStatusTag> ZRRunStatus::tags() const {
    return {{recording ? "录屏中" : "未录屏", recording ? ZRTone::success : ZRTone::neutral, "record.circle"},
            connectionTag(),
            {pipActive ? "悬浮窗已开启" : "悬浮窗未开启", pipActive ? ZRTone::success : ZRTone::warning, "pip"}};
}

std::vector<ZRBannerItem> zrStatusBanners(const std::string& serverBase, const std::optional<Guidance>& guidance,
                                          const std::string& receiverError) {
    // The default skin's banners in ZR dress: tones for its colours, the
    // outlined symbols for its filled ones, the guidance with its tone's own.
    std::vector<ZRBannerItem> banners;
    for (const StatusBanner& banner : statusBanners(serverBase, guidance, receiverError)) {
        std::string symbol = banner.symbol;
        // An empty symbol makes the view use the tone's own symbol; symbols other than these two
        // pass through unchanged.
        if (symbol == "exclamationmark.triangle.fill") symbol.clear();
        else if (symbol == "xmark.octagon.fill") symbol = "xmark.octagon";
        // Only the tone "bad" becomes error; every other tone string becomes warning.
        banners.push_back({banner.tone == "bad" ? ZRTone::error : ZRTone::warning, symbol, banner.title, banner.detail});
    }
    return banners;
}

std::string zrManualRowText(const std::string& displayName) {
    // The display name goes inside the 「」 brackets as given.
    return "系统录屏需手动开启：请点右侧按钮 → 选「" + displayName + "」";
}

}  // namespace tabloom
