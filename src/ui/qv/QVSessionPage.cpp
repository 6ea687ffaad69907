/*
 * Drives the QV session page: pineapple settings, the floating-window toggle, the record bar, the
 * status and error lines, and the log report form. Each settings action copies the model's current
 * settings, changes one field and writes the whole value back through setPineappleSettings. Two
 * watches run side by side: one redraws on any watched model value, and the other follows the
 * report-busy flag so the log-day list is read again when an upload starts and when it ends.
 * snapshot reads the model fresh each time and adds the report draft, chosen day and day list that
 * the page keeps itself.
 */
#include "ui/qv/QVSessionPage.h"

#include "core/TextUnits.h"
#include "overlay/OverlayController.h"
#include "session/AppModel.h"
#include "ui/common/BroadcastStarter.h"
#include "ui/common/LogDayChoice.h"
#include "ui/common/RecordFailure.h"
#include "ui/qv/QVHomePage.h"

namespace tabloom {
namespace {

// The index a segmented choice sends, when it names one of `count` segments.
std::optional<std::size_t> segment(const std::vector<ViewValue>& arguments, std::size_t count) {
    if (arguments.empty()) return std::nullopt;
    const auto index = integerValue(arguments.front());
    // Out-of-range indices are rejected; with three segments, index 3 or -1 yields nothing and the
    // action does nothing.
    if (!index || *index < 0 || static_cast<std::size_t>(*index) >= count) return std::nullopt;
    return static_cast<std::size_t>(*index);
}

template <class Choice>
std::int64_t indexOf(const std::vector<Choice>& all, Choice value) {
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == value) return static_cast<std::int64_t>(i);
    // A value not in the list maps to index 0, so the segmented control then shows the first
    // segment as selected.
    return 0;
}

template <class Choice>
std::vector<std::string> titles(const std::vector<Choice>& all) {
    std::vector<std::string> names;
    for (const auto& choice : all) names.emplace_back(choice.title());
    return names;
}

}  // namespace

QVSessionPage::QVSessionPage(Dependencies dependencies) : deps_(std::move(dependencies)) {
    auto& m = *deps_.model;
    // Seeded from the model, so the first busy change is compared against the real starting state
    // rather than false.
    lastReportBusy_ = *m.logReportBusy;
    // The binding hint is not published itself; a failed binding also moves
    // the link state and the sign-in message, which are.
    watch_.watch(m.pineappleSettings, m.pineappleAiLevelMessage, m.pipActive, m.receiverError, m.guidance,
                 m.logReportMessage, m.broadcasting, m.openPlatforms, m.uplinkState, m.loginMessage, m.captureFailure);
    reportBusy_.watch(m.logReportBusy);
    // Loads the day list once at construction, so the picker has choices before any upload
    // happens.
    reloadLogDays();
}

bool QVSessionPage::recordEnabled() const {
    // A running broadcast can always be stopped; a new one needs "hh" open.
    return *deps_.model->broadcasting || deps_.model->openPlatforms->count(QVHomePage::platformKey) > 0;
}

bool QVSessionPage::submitEnabled() const {
    return !*deps_.model->logReportBusy && !TextUnits::trimmed(report_).empty();
}

void QVSessionPage::reloadLogDays() {
    logDays_ = deps_.logDays ? deps_.logDays() : std::vector<std::string>{};
    // The chosen day is passed through LogDayChoice::settle against the fresh list, so the choice
    // is checked again whenever the days are read.
    reportDay_ = LogDayChoice::settle(logDays_, reportDay_);
}

void QVSessionPage::reportBusyChanged() {
    const bool busy = *deps_.model->logReportBusy;
    // The day list is read again when an upload starts and when it ends.
    if (busy != lastReportBusy_) reloadLogDays();
    lastReportBusy_ = busy;
    // Redraws on every busy notification, even when the value did not move, so the submit title
    // and button follow.
    notifyChanged();
}

void QVSessionPage::setEarlyAction(const std::vector<ViewValue>& arguments) {
    // Only a bool first argument is accepted; anything else leaves the setting untouched.
    const auto* on = arguments.empty() ? nullptr : std::get_if<bool>(&arguments.front());
    if (!on) return;
    PineappleSettings settings = *deps_.model->pineappleSettings;
    settings.earlyAction = *on;
    deps_.model->setPineappleSettings(settings);
}

void QVSessionPage::setOpSpeed(const std::vector<ViewValue>& arguments) {
    const auto& all = PineappleOpSpeed::allCases();
    const auto index = segment(arguments, all.size());
    if (!index) return;
    PineappleSettings settings = *deps_.model->pineappleSettings;
    settings.opSpeed = all[*index];
    deps_.model->setPineappleSettings(settings);
}

void QVSessionPage::setAiLevel(const std::vector<ViewValue>& arguments) {
    const auto& all = PineappleAiLevel::allCases();
    const auto index = segment(arguments, all.size());
    if (!index) return;
    // The old level's answer must not stand beside the new level.
    deps_.model->pineappleAiLevelMessage = "";
    PineappleSettings settings = *deps_.model->pineappleSettings;
    settings.aiLevel = all[*index];
    deps_.model->setPineappleSettings(settings);
}

void QVSessionPage::toggleOverlay() {
    // The window's own state decides: the model's copy may lag behind it.
    if (deps_.overlay->isActive())
        deps_.overlay->stop();
    else
        deps_.overlay->start();
}

void QVSessionPage::perform(const std::string& action, const std::vector<ViewValue>& arguments) {
    if (action == "setEarlyAction") {
        setEarlyAction(arguments);
    } else if (action == "setOpSpeed") {
        setOpSpeed(arguments);
    } else if (action == "setAiLevel") {
        setAiLevel(arguments);
    } else if (action == "togglePip") {
        // With no overlay injected, the toggle is ignored, though the page still redraws.
        if (deps_.overlay) toggleOverlay();
    } else if (action == "record") {
        // The starter is required: the catalog builds this page only when the environment has one.
        if (recordEnabled()) deps_.starter->raise();
    } else if (action == "setReport") {
        report_ = textArgument(arguments);
    } else if (action == "chooseDay") {
        // The day is stored as sent, without checking it against logDays_.
        reportDay_ = textArgument(arguments);
    } else if (action == "submitReport") {
        // Sent as typed; the draft stays in the field afterwards.
        if (submitEnabled()) deps_.model->submitLogReport(report_, reportDay_);
    } else {
        return;
    }
    notifyChanged();
}

ViewState QVSessionPage::snapshot() const {
    ViewState state;
    const bool broadcasting = *deps_.model->broadcasting;
    state["statusLine"] = broadcasting ? std::string("HHPoker · 正在录屏") : std::string("HHPoker · 未开始录屏");
    state["recordTitle"] = broadcasting ? std::string("停止录屏") : std::string("开始录屏");
    state["recordEnabled"] = recordEnabled();
    state["recordFailure"] = recordFailureLine(broadcasting, *deps_.model->captureFailure);
    putSettings(state);
    putSessionLines(state);
    putReport(state);
    return state;
}

void QVSessionPage::putSettings(ViewState& state) const {
    const AppModel& m = *deps_.model;
    const PineappleSettings& settings = *m.pineappleSettings;
    state["earlyAction"] = settings.earlyAction;
    state["opSpeedTitles"] = titles(PineappleOpSpeed::allCases());
    state["opSpeedIndex"] = indexOf(PineappleOpSpeed::allCases(), settings.opSpeed);
    state["aiLevelTitles"] = titles(PineappleAiLevel::allCases());
    state["aiLevelIndex"] = indexOf(PineappleAiLevel::allCases(), settings.aiLevel);
    state["aiLevelMessage"] = *m.pineappleAiLevelMessage;
}

void QVSessionPage::putSessionLines(ViewState& state) const {
    const AppModel& m = *deps_.model;
    state["pipTitle"] = *m.pipActive ? std::string("关闭画中画悬浮条") : std::string("开启画中画悬浮条");
    state["bindingError"] = deps_.bindingError ? deps_.bindingError() : std::string();
    state["receiverError"] = *m.receiverError;
    state["showGuidance"] = m.guidance->has_value();
    // Title and detail fall back to empty strings when there is no guidance, so the keys are
    // present in every snapshot.
    state["guidanceTitle"] = m.guidance->has_value() ? (*m.guidance)->title : std::string();
    state["guidanceDetail"] = m.guidance->has_value() ? (*m.guidance)->detail : std::string();
}

void QVSessionPage::putReport(ViewState& state) const {
    const AppModel& m = *deps_.model;
    // The busy flag also switches the submit title and, through submitEnabled, disables the button
    // during an upload.
    const bool busy = *m.logReportBusy;
    state["report"] = report_;
    LogDayChoice::putPicker(state, logDays_, reportDay_);
    state["reportBusy"] = busy;
    state["submitTitle"] = busy ? std::string("正在上报…") : std::string("上报日志");
    state["submitEnabled"] = submitEnabled();
    state["reportMessage"] = *m.logReportMessage;
}

}  // namespace tabloom
