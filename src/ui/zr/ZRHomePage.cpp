/*
 * Models the ZR home screen: the navigation path, the header with balance and sign-in expiry, the
 * resume or first-use hero, the game grid and the log report form. The constructor seeds the path,
 * the report draft and the last open platform set. It then watches the model's fields in three
 * groups: the fields the page shows, the report's busy and OK flags, and the open platform set.
 * The view's actions edit the path or the draft, or call the model and the dependency callbacks.
 * Snapshot rebuilds the whole state from the model and those page fields each time.
 */
#include "ui/zr/ZRHomePage.h"

#include "core/AppInfo.h"
#include "core/TextUnits.h"
#include "session/AppModel.h"
#include "shared/BuildEnvironment.h"
#include "ui/common/BroadcastStarter.h"
#include "ui/common/LogDayChoice.h"
#include "ui/common/LineBreaks.h"
#include "ui/common/RecordFailure.h"
#include "ui/default/PipGuideContent.h"

namespace tabloom {
namespace {

// The first-use hero lists these steps in this order, each one passed through drawnStepText.
const std::vector<std::string> firstUseSteps{"选择下面的游戏，进入平台页", "按「识别环境」示例调整牌桌设置",
                                             "开启悬浮窗，开始录屏后切到牌局 App"};

}  // namespace

ZRHomePage::ZRHomePage(Dependencies dependencies) : deps_(std::move(dependencies)) {
    auto& m = *deps_.model;
    path_ = deps_.initialPath;
    draft_.description = deps_.draft;
    // lastOpen_ starts as the current set, so openPlatformsChanged reacts only to a real change.
    lastOpen_ = *m.openPlatforms;
    // The draft starts from the report flags as they stand, not from an idle state.
    draft_.startFrom(*m.logReportBusy, *m.logReportOK);
    watch_.watch(m.platform, m.lastGameID, m.gasKnown, m.gas, m.handCost, m.loginExpiry, m.expiringSoon, m.loginBusy,
                 m.broadcasting, m.pipActive, m.sessionID, m.logReportMessage, m.captureFailure);
    // The binding is not published; its end publishes one of these.
    watch_.watch(m.hud, m.uplinkState, m.loginMessage);
    transitions_.watch(m.logReportBusy, m.logReportOK);
    platforms_.watch(m.openPlatforms);
    // Log days load here and again each time the report view appears.
    reloadLogDays();
}

ZRHomePage::~ZRHomePage() {
    for (const auto& scroll : scrolls_) scroll->cancel();
}

void ZRHomePage::enter(const std::string& gameID) {
    // Entering does nothing when there is no enterGame callback or when it refuses the game, and
    // the path is then left as it was.
    if (!deps_.enterGame || !deps_.enterGame(gameID)) return;
    // The game page alone over the lobby, whatever was pushed before.
    path_ = {ZRRoute::game(gameID)};
}

void ZRHomePage::push(const std::string& key) {
    // Keys that ZRRoute cannot parse are ignored.
    if (const auto route = ZRRoute::fromKey(key)) path_.push_back(*route);
}

void ZRHomePage::lobbyAppeared() {
    // A scroll is queued only while the lobby is showing, meaning an empty path, and only with a
    // target. Each appearance queues one more.
    if (!path_.empty() || !deps_.scrollTarget) return;
    // Not cancelled when the path changes meanwhile; only the page's end stops it.
    scrolls_.push_back(deps_.mainQueue->asyncAfter(scrollDelaySeconds, [this] {
        // The target itself is fixed in deps; the view scrolls on each new value of this counter.
        ++scrollRequests_;
        notifyChanged();
    }));
}

void ZRHomePage::openPlatformsChanged() {
    const PlatformSet& open = *deps_.model->openPlatforms;
    // An equal set returns without notifying.
    if (open == lastOpen_) return;
    lastOpen_ = open;
    // The lookup goes through the process-wide set, which the model keeps equal to the open set.
    for (const auto& route : path_) {
        if (route.kind != ZRRoute::Kind::game) continue;
        // One closed game anywhere in the path clears the whole path back to the lobby. For
        // example, [game A, then a pushed route] with A's platform closed becomes empty.
        if (!GameCatalog::openGameById(route.gameID, GameCatalog::openPlatformKeys())) {
            path_.clear();
            break;
        }
    }
    notifyChanged();
}

void ZRHomePage::reloadLogDays() { draft_.reloadDays(deps_.logDays); }

void ZRHomePage::reportStateChanged() {
    // The days are passed along so the draft can use them when the report state changes.
    draft_.follow(*deps_.model->logReportBusy, *deps_.model->logReportOK, deps_.logDays);
    notifyChanged();
}

void ZRHomePage::perform(const std::string& action, const std::vector<ViewValue>& arguments) {
    if (action == "enter") {
        enter(textArgument(arguments));
    } else if (action == "push") {
        push(textArgument(arguments));
    } else if (action == "pop") {
        // "pop" on the lobby is ignored.
        if (!path_.empty()) path_.pop_back();
    } else if (action == "relogin") {
        deps_.model->reloginForExpiry();
    } else if (action == "record") {
        deps_.starter->raise();
    } else if (action == "lobbyAppeared") {
        lobbyAppeared();
    } else if (action == "reportAppeared") {
        reloadLogDays();
    } else if (action == "setDescription") {
        draft_.description = textArgument(arguments);
    } else if (action == "chooseDay") {
        draft_.day = textArgument(arguments);
    } else if (action == "submitReport") {
        // The description goes as typed; the trim only decides whether it may go.
        if (deps_.submitLogReport && !*deps_.model->logReportBusy && !TextUnits::trimmed(draft_.description).empty())
            deps_.submitLogReport(draft_.description, draft_.day);
    } else {
        // Unknown actions skip the notification.
        return;
    }
    notifyChanged();
}

ViewState ZRHomePage::snapshot() const {
    ViewState state;
    std::vector<std::string> keys, routes;
    for (const auto& route : path_) {
        keys.push_back(route.key());
        // The view and the route in one value, so that a view never sees one without the other.
        routes.push_back(route.viewName() + "|" + route.key());
    }
    state["path"] = keys;
    state["routes"] = routes;
    // Without a target the view gets an empty string.
    state["scrollTarget"] = deps_.scrollTarget.value_or("");
    state["scrollRequests"] = scrollRequests_;
    putHeader(state);
    putHero(state);
    putGames(state);
    putReport(state);
    return state;
}

void ZRHomePage::putHeader(ViewState& state) const {
    const AppModel& m = *deps_.model;
    const ZRBalance balance = ZRBalance::of(m);
    state["displayName"] = BuildEnvironment::string("CFBundleDisplayName");
    // The visible chip groups digits by the locale, while the spoken one uses zrPlainNumber.
    state["chipText"] = ZRAccountFormat::chip(balance, deps_.numberText);
    // Read aloud, a grouping separator would split the number.
    state["chipAccessible"] = "账号与算力，" + ZRAccountFormat::chip(balance, zrPlainNumber);
    const std::string notice = m.expiryNoticeText();
    state["expiringSoon"] = *m.expiringSoon;
    state["expiryNotice"] = LineBreaks::sentence(notice);
    // The tone is "error" only when the notice contains "已过期", and "warning" otherwise, the empty
    // notice included.
    state["expiryTone"] = notice.find("已过期") != std::string::npos ? std::string("error") : std::string("warning");
    state["version"] = AppInfo::version();
}

void ZRHomePage::putHero(ViewState& state) const {
    const AppModel& m = *deps_.model;
    const auto current = GameCatalog::openGame(*m.platform, GameCatalog::openPlatformKeys());
    const bool anyGame = !GameCatalog::openGames(GameCatalog::openPlatformKeys()).empty();
    // "resume" needs a last game ID and an open game for the current platform. Without both it
    // falls back to "firstUse" if any game is open, and to an empty hero if none is.
    const bool resume = m.lastGameID->has_value() && current.has_value();
    state["hero"] = resume ? std::string("resume") : anyGame ? std::string("firstUse") : std::string();
    std::vector<std::string> steps;
    for (const std::string& step : firstUseSteps) steps.push_back(drawnStepText(step));
    state["steps"] = steps;

    const bool broadcasting = *m.broadcasting;
    const std::string status = broadcasting ? "正在录屏" : "继续上次";
    const std::string gameTitle = current ? current->title : std::string();
    const std::string platformTitle = GameCatalog::platformTitle(*m.platform);
    state["resumeGameID"] = current ? current->id : std::string();
    state["resumeStatus"] = status;
    state["resumeTitle"] = gameTitle + " · " + platformTitle;
    state["resumeAccessible"] = status + " " + gameTitle + " " + platformTitle + "，进入平台页";
    // Broadcasting wins over the floating window's state. Only the last case, no broadcast and no
    // floating window, gets the warning tone.
    state["resumeHint"] = broadcasting    ? std::string("点停止后在系统窗口里点「停止直播」")
                          : *m.pipActive ? std::string("牌桌设置没变的话，点开始直接录屏")
                                         : std::string("悬浮窗未开启，点这里进平台页开启");
    state["resumeHintTone"] = !broadcasting && !*m.pipActive ? std::string("warning") : std::string("textSecondary");
    state["broadcasting"] = broadcasting;
    state["recordTitle"] = broadcasting ? std::string("停止录屏") : std::string("开始录屏");
    state["recordFailure"] = recordFailureLine(broadcasting, *m.captureFailure);
}

void ZRHomePage::putGames(ViewState& state) const {
    const AppModel& m = *deps_.model;
    const PlatformSet& open = GameCatalog::openPlatformKeys();
    const auto games = GameCatalog::openGames(open);
    const auto current = GameCatalog::openGame(*m.platform, open);
    const bool canChange = m.canChangePlatform();
    std::size_t platformCount = 0;
    std::vector<std::string> ids, titles, glyphs, platformLines, accessible, locked;
    std::string markedGameID;
    for (const auto& game : games) {
        // The platforms are counted across all open games. Games with 2 and 1 platforms give 3,
        // which picks the shared-account hint below.
        platformCount += game.platforms.size();
        const bool isCurrent = current && current->id == game.id;
        // Only the presence of a last game counts, not which one it names.
        const bool marked = m.lastGameID->has_value() && isCurrent;
        // While the platform cannot change, every game except the current one is locked.
        const bool isLocked = !canChange && !isCurrent;
        if (marked) markedGameID = game.id;
        if (isLocked) locked.push_back(game.id);
        ids.push_back(game.id);
        titles.push_back(game.title);
        // "holdem" always shows a spade; every other game shows its own mark.
        glyphs.push_back(game.id == "holdem" ? std::string("♠") : game.mark);
        platformLines.push_back(LineBreaks::nameList(game.platformTitleList()));
        accessible.push_back("游戏 " + game.title + "，" + game.platformTitles("、") + (marked ? "，上次使用" : "") +
                             (isLocked ? "，录屏中不能切换" : ""));
    }
    state["gameIDs"] = ids;
    state["gameTitles"] = titles;
    state["gameGlyphs"] = glyphs;
    state["gamePlatforms"] = platformLines;
    state["gameAccessible"] = accessible;
    state["lockedGameIDs"] = locked;
    state["markedGameID"] = markedGameID;
    // No games give "empty", one gives "row", and two or more give "grid".
    state["gamesLayout"] = games.empty() ? std::string("empty") : games.size() == 1 ? std::string("row") : std::string("grid");
    state["gamesHint"] = LineBreaks::sentence(games.empty()       ? std::string()
                                              : platformCount < 2 ? std::string("点游戏进入平台页，完成设置后开始录屏。")
                                                                  : GameCatalog::countText(static_cast<int>(platformCount)) +
                                                                        "个平台共用当前账号，切换不用重新登录。");
    state["showLockNote"] = !locked.empty();
    // The note is written even with nothing locked; showLockNote decides whether it appears. A
    // sign-in in progress picks the login text over the recording one.
    state["lockNote"] = LineBreaks::sentence(*m.loginBusy ? "登录请求进行中，请稍后切换游戏。"
                                                          : "录屏识别进行中，暂不能切换游戏。请先停止系统录屏。");
}

void ZRHomePage::putReport(ViewState& state) const {
    const AppModel& m = *deps_.model;
    const bool busy = *m.logReportBusy;
    const std::string& message = *m.logReportMessage;
    state["logDescription"] = draft_.description;
    state["showPlaceholder"] = draft_.description.empty();
    LogDayChoice::putPicker(state, draft_.days, draft_.day);
    state["reportBusy"] = busy;
    // Busy comes first, then an empty message gives no result, and only then does the OK flag
    // choose between success and error.
    state["reportResult"] = busy               ? std::string("progress")
                            : message.empty()  ? std::string()
                            : *m.logReportOK   ? std::string("success")
                                               : std::string("error");
    state["reportMessage"] = message;
    // The detail is filled whenever logReportOK is false, even when there is no message.
    state["reportDetail"] = *m.logReportOK ? std::string() : std::string("描述与所选日期已保留，可以直接重试。");
    state["submitTitle"] = busy ? std::string("上报中…") : std::string("上报日志");
    // A description made only of whitespace keeps the button disabled.
    state["submitEnabled"] = !busy && !TextUnits::trimmed(draft_.description).empty();
    state["reportFooter"] = "版本 " + AppInfo::version();
}

}  // namespace tabloom
