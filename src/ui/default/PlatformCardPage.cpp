/*
 * Builds the platform card's view state from the shared model and the game's platform list, and
 * turns a "choose" action into a call to the injected platform updater. The constructor subscribes
 * the watch to the model values the card reads, so a change to any of them asks the view to
 * redraw, and snapshot then reads them fresh each time.
 */
#include "ui/default/PlatformCardPage.h"

#include "session/AppModel.h"
#include "ui/common/LineBreaks.h"

namespace tabloom {

PlatformCardPage::PlatformCardPage(std::shared_ptr<AppModel> model, Game game, UpdatePlatform updatePlatform)
    : model_(std::move(model)), game_(std::move(game)), updatePlatform_(std::move(updatePlatform)) {
    watch_.watch(model_->platform, model_->loginBusy, model_->broadcasting, model_->sessionID);
    // The binding is not published; its end publishes one of these.
    watch_.watch(model_->hud, model_->uplinkState, model_->loginMessage);
}

ViewState PlatformCardPage::snapshot() const {
    const bool canChange = model_->canChangePlatform();
    std::vector<std::string> keys, titles, accessible;
    for (const auto& platform : game_.platforms) {
        keys.push_back(platform.key);
        titles.push_back(platform.title);
        // Only the row whose key equals the model's current platform gets the in-use suffix in its
        // spoken label.
        accessible.push_back("游戏平台 " + platform.title + (platform.key == *model_->platform ? ",使用中" : ""));
    }
    const auto count = static_cast<int>(game_.platforms.size());
    // With zero or one platform the short sentence stands alone; with, say, three, the longer
    // sentence quotes the count through GameCatalog::countText.
    const std::string subtitle = count < 2 ? std::string("你要识别的牌局 App。")
                                           : "选择你要识别的牌局 App。" + GameCatalog::countText(count) +
                                                 "个平台共用当前账号,切换不用重新登录。";
    return {{"subtitle", LineBreaks::sentence(subtitle, {"牌局"})},
            {"platformKeys", keys},
            {"platformTitles", titles},
            {"platformAccessible", accessible},
            {"currentPlatform", *model_->platform},
            {"detail", std::string("云端识别 · 已就绪")},
            // Locked means every row, the current one too.
            {"rowsEnabled", canChange},
            {"showLockNote", !canChange},
            {"lockNote", LineBreaks::sentence(*model_->loginBusy ? "登录请求进行中,请稍后切换平台。"
                                                                 : "录屏识别进行中,暂不能切换平台。请先停止系统录屏。")}};
}

void PlatformCardPage::perform(const std::string& action, const std::vector<ViewValue>& arguments) {
    // The lock is checked again here, so a stale view that still shows enabled rows cannot switch;
    // a first argument that is not text is dropped silently.
    if (action != "choose" || arguments.empty() || !model_->canChangePlatform()) return;
    const auto* key = std::get_if<std::string>(&arguments.front());
    if (key && updatePlatform_) updatePlatform_(*key);
}

}  // namespace tabloom
