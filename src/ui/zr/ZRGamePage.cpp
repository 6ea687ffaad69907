/*
 * Builds the game page's view state from the app model and the game ID, and turns the view's
 * actions into model calls or page flags. The constructor watches every model field the page
 * reads, and any change notifies the view. Snapshot reads those fields fresh and lets three
 * helpers write the control card, the guides and the setup checklist into the same state. A scroll
 * target reaches the view after a delay on each "appeared", as a request text plus a serial.
 * Pending scrolls are cancelled when the page ends, because their closures capture this.
 */
#include "ui/zr/ZRGamePage.h"

#include "core/AppSettings.h"
#include "core/GameCatalog.h"
#include "session/AppModel.h"
#include "shared/BuildEnvironment.h"
#include "ui/common/RecordFailure.h"
#include "ui/default/PipGuideContent.h"
#include "ui/zr/ZRDisplayProfileExample.h"
#include "ui/zr/ZRSessionPages.h"

namespace tabloom {

ZRGamePage::ZRGamePage(Dependencies dependencies) : deps_(std::move(dependencies)) {
    // The model must not be null; it is dereferenced here and in every snapshot.
    AppModel& m = *deps_.model;
    watch_.watch(m.platform, m.openPlatforms, m.broadcasting, m.pipActive, m.pipMinimized, m.pipGuideDone,
                 m.pipStripGuideDone, m.uplinkState, m.hud, m.loginMessage, m.captureFailure);
}

ZRGamePage::~ZRGamePage() {
    // Each queued scroll captures this, so it must not run after the page is gone.
    for (const auto& scroll : scrolls_) scroll->cancel();
}

ViewState ZRGamePage::snapshot() const {
    const AppModel& m = *deps_.model;
    // When the ID names no game on an open platform, the page shows an empty title and gameOpen is
    // false.
    const auto game = GameCatalog::openGameById(deps_.gameID, GameCatalog::openPlatformKeys());
    const std::string& platform = *m.platform;
    // Pineapple platforms swap the setup and advice cards for the pineapple card. Only "wpk" and
    // "aa" show the squid card.
    const bool pineapple = AppSettings::pineapplePlatforms().count(platform) > 0;
    const std::string platformTitle = GameCatalog::platformTitle(platform);
    const ZRRunStatus run = zrRunStatus(m);
    const ZRStatusTag connection = run.connectionTag();
    const bool broadcasting = *m.broadcasting;

    ViewState state{{"title", game ? game->title : std::string()},
                    {"gameOpen", game.has_value()},
                    {"gameID", deps_.gameID},
                    {"platform", platform},
                    {"platformTitle", platformTitle},
                    {"showSetup", !pineapple},
                    {"showAdviceModel", !pineapple},
                    {"showPineapple", pineapple},
                    {"showSquid", platform == "wpk" || platform == "aa"},
                    {"summaryLine", platformTitle + " · " + (run.recording ? "录屏中" : "未录屏")},
                    {"connectionText", connection.text},
                    {"connectionTone", zrToneName(connection.tone)},
                    {"connectionSymbol", connection.symbol},
                    {"broadcasting", broadcasting},
                    {"actionText", std::string(broadcasting ? "停止录屏" : "开始录屏")},
                    {"actionSymbol", std::string(broadcasting ? "stop.circle" : "record.circle")},
                    {"showExample", showExample_},
                    {"scrollRequest", scrollRequest_},
                    {"scrollSerial", scrollSerial_}};
    putControlCard(state);
    putGuides(state);
    putSetup(state, platformTitle);
    return state;
}

void ZRGamePage::putControlCard(ViewState& state) const {
    const AppModel& m = *deps_.model;
    const bool on = *m.broadcasting;
    const bool pip = *m.pipActive;
    state["step1Done"] = on;
    state["step1Title"] = std::string(on ? "系统录屏已开启" : "开始系统录屏");
    state["step1Hint"] = drawnStepText(on ? std::string("停止时点底部「停止录屏」，在系统窗口里点「停止直播」")
                                          : "点底部「开始录屏」→ 选「" + BuildEnvironment::string("CFBundleDisplayName") +
                                                "」→ 开始直播");
    state["step1Tag"] = std::string(on ? "录屏中" : "未录屏");
    state["step1TagTone"] = zrToneName(on ? ZRTone::success : ZRTone::neutral);
    // The failure line depends on both the broadcast state and the last capture failure.
    state["recordFailure"] = recordFailureLine(on, *m.captureFailure);
    state["step2Title"] = "切到 " + GameCatalog::platformTitle(*m.platform);
    state["step2Hint"] = drawnStepText("本 App 在后台继续上传画面，建议显示在悬浮窗");
    state["step3Done"] = pip;
    state["step3Title"] = std::string(pip ? "悬浮窗已开启" : "悬浮窗未开启");
    state["step3Hint"] = drawnStepText("悬浮窗只显示服务器给的建议与状态");
    state["pipButtonText"] = std::string(pip ? "关闭" : "开启");
    // The button carries the info tone only while the floating window is closed; while it is open
    // the tone name is empty.
    state["pipButtonTone"] = pip ? std::string() : zrToneName(ZRTone::info);
    state["pipButtonLabel"] = std::string(pip ? "关闭悬浮窗" : "开启悬浮窗");
}

void ZRGamePage::putGuides(ViewState& state) const {
    const AppModel& m = *deps_.model;
    const bool pineapple = AppSettings::pineapplePlatforms().count(*m.platform) > 0;
    std::string guide;
    // A guide shows only while the floating window is up: the strip guide on pineapple platforms
    // until it is finished, the block guide elsewhere until it is finished. Otherwise guide stays
    // empty.
    if (*m.pipActive) {
        if (pineapple && !*m.pipStripGuideDone) guide = "strip";
        if (!pineapple && !*m.pipGuideDone) guide = "block";
    }
    state["guide"] = guide;
    // The skins' guides say the same.
    const PipGuideContent content = pipGuideContent(guide == "strip" ? PipGuideCard::strip : PipGuideCard::block);
    std::vector<std::string> titles, hints;
    for (const PipGuideStep& step : content.steps) {
        titles.push_back(drawnStepText(step.title));
        hints.push_back(drawnStepText(step.detail));
    }
    state["guideTitle"] = drawnStepText(content.title);
    state["guideStepTitles"] = titles;
    state["guideStepHints"] = hints;
    state["guideFooter"] = drawnStepText(content.footer);
    const bool small = *m.pipMinimized;
    state["pinchDone"] = small;
    state["pinchTag"] = std::string(small ? "已完成" : "待完成");
    state["pinchTagTone"] = zrToneName(small ? ZRTone::success : ZRTone::neutral);
    state["pinchTagSymbol"] = std::string(small ? "checkmark" : "circle.dashed");
}

void ZRGamePage::putSetup(ViewState& state, const std::string& platformTitle) const {
    // The checklist follows the raw platform key: "aa" gets the AaPoker list and any other key the
    // WePoker one.
    const ZRSetupChecklist checklist = zrSetupChecklist(*deps_.model->platform);
    std::vector<std::string> titles, details;
    for (const auto& [title, detail] : checklist.requirements) {
        titles.push_back(title);
        details.push_back(drawnStepText(detail));
    }
    state["setupTag"] = "当前设置要求 · " + platformTitle;
    state["setupIntro"] = drawnStepText(checklist.introduction);
    state["requirementTitles"] = titles;
    state["requirementDetails"] = details;
}

void ZRGamePage::scheduleScroll() {
    // Without a target or a queue nothing is scheduled. Each call queues one more scroll, and it
    // is kept until the page ends.
    if (!deps_.scrollTarget || !deps_.mainQueue) return;
    scrolls_.push_back(deps_.mainQueue->asyncAfter(scrollDelaySeconds, [this, target = *deps_.scrollTarget] {
        scrollRequest_ = target;
        // The serial rises even when the target repeats. Two appearances with "guide" give serials
        // 1 and 2, so the view scrolls both times.
        ++scrollSerial_;
        notifyChanged();
    }));
}

void ZRGamePage::perform(const std::string& action, const std::vector<ViewValue>&) {
    AppModel& m = *deps_.model;
    // This returns without notifying, because the scroll's own closure notifies when it runs.
    if (action == "appeared") {
        scheduleScroll();
        return;
    }
    if (action == "toggleOverlay") {
        if (deps_.toggleOverlay) deps_.toggleOverlay();
    } else if (action == "finishGuide") {
        m.finishPipGuide();
    } else if (action == "finishStripGuide") {
        m.finishPipStripGuide();
    } else if (action == "showExample") {
        showExample_ = true;
    } else if (action == "dismissExample") {
        showExample_ = false;
    } else {
        // Unknown actions change nothing and skip the notification. This page never reads the
        // arguments.
        return;
    }
    notifyChanged();
}

}  // namespace tabloom
