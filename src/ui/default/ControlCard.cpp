/*
 * Turns the platform, broadcast and floating-window state into the game page's three step texts.
 * It keeps no state; each call builds fresh texts.
 */
#include "ui/default/ControlCard.h"

#include "core/GameCatalog.h"
#include "ui/default/GameCards.h"

namespace tabloom {

ControlCardTexts controlCardTexts(const ControlCardInput& input) {
    ControlCardTexts texts;
    texts.recordTitle = input.broadcasting ? "停止录屏" : "开始录屏";
    texts.recordDetail = input.broadcasting ? "在弹出的系统窗口里点「停止直播」"
                                            : "点按钮 → 选「" + input.displayName + "」→ 开始直播";
    texts.recordLabel = input.broadcasting ? "停止" : "开始";
    // The mahjong line names its one platform and has a full-width comma.
    if (platformFamily(input.platform) == PlatformFamily::mahjong) {
        // The mahjong family names the "majsoul" platform whatever input.platform holds, and only
        // this family asks for the session status.
        texts.switchTitle = "切到 " + GameCatalog::platformTitle("majsoul");
        texts.switchDetail = "本 App 在后台继续上传画面，建议显示在悬浮窗";
        texts.showsMajsoulStatus = true;
    } else {
        texts.switchTitle = "切到 " + GameCatalog::platformTitle(input.platform);
        texts.switchDetail = "本 App 在后台继续上传画面,建议显示在悬浮窗";
    }
    // Titles report the current state, while labels offer the opposite action: an active window
    // gives 悬浮窗已开启 with 关闭.
    texts.overlayTitle = input.pipActive ? "悬浮窗已开启" : "悬浮窗未开启";
    texts.overlayDetail = "悬浮窗只显示服务器给的建议与状态";
    texts.overlayLabel = input.pipActive ? "关闭" : "开启";
    return texts;
}

}  // namespace tabloom
