/*
 * Builds the view state of the default home page and handles its actions. Three ModelWatch members
 * split the model's signals. General values just notify; log-report busy and OK changes first feed
 * the report draft; open-platform changes may drop the navigation path. snapshot assembles fixed
 * sections (header, banners, resume, games, report), each read live from the model. The page
 * itself keeps the path, the copy mark with its pending resets, the report draft and the last seen
 * open-platform set.
 */
#include "ui/default/HomePage.h"

#include <algorithm>

#include "core/AppInfo.h"
#include "core/TextUnits.h"
#include "session/AppModel.h"
#include "shared/BuildEnvironment.h"
#include "ui/common/BroadcastStarter.h"
#include "ui/common/LogDayChoice.h"
#include "ui/common/StatusBannerList.h"
#include "ui/common/SupportLink.h"
#include "ui/common/LineBreaks.h"
#include "ui/common/RecordFailure.h"

namespace tabloom {

HomePage::HomePage(Dependencies dependencies) : deps_(std::move(dependencies)) {
    auto& m = *deps_.model;
    // Seeding with the current set means openPlatformsChanged acts only on a later, real change.
    lastOpen_ = *m.openPlatforms;
    // The draft is seeded with the report state as it is now, before the transitions watch starts
    // feeding it changes.
    draft_.startFrom(*m.logReportBusy, *m.logReportOK);
    watch_.watch(m.platform, m.lastGameID, m.accountName, m.gas, m.handCost, m.loginExpiry, m.expiringSoon,
                 m.loginBusy, m.broadcasting, m.pipActive, m.sessionID, m.serverBase, m.guidance, m.receiverError,
                 m.logReportMessage, m.captureFailure);
    // The binding is not published; its end publishes one of these.
    watch_.watch(m.hud, m.uplinkState, m.loginMessage);
    transitions_.watch(m.logReportBusy, m.logReportOK);
    platforms_.watch(m.openPlatforms);
    // Days are loaded once here; the listDays action loads them again.
    reloadLogDays();
}

HomePage::~HomePage() {
    // Each scheduled reset captures this, so every one is cancelled before the page goes away.
    for (const auto& reset : copyResets_) reset->cancel();
}

void HomePage::enter(const std::string& gameID) {
    // The path changes only when an enterGame callback exists and returns true; a refused entry
    // leaves the page where it was.
    if (!deps_.enterGame || !deps_.enterGame(gameID)) return;
    // The path is replaced rather than appended, so it holds at most one game id.
    path_ = {gameID};
}

void HomePage::copyAccount() {
    // Example: taps at 0 s and 1 s schedule resets at 2 s and 3 s. The mark clears at 2 s even
    // though the second tap was only one second earlier.
    emailCopied_ = true;
    // Each tap schedules its own reset; a later tap neither moves nor cancels an earlier one.
    copyResets_.push_back(deps_.mainQueue->asyncAfter(copyMarkSeconds, [this] {
        emailCopied_ = false;
        notifyChanged();
    }));
}

void HomePage::openPlatformsChanged() {
    const PlatformSet& open = *deps_.model->openPlatforms;
    // Equal sets are ignored, so repeated publishes of the same set neither clear the path nor
    // notify.
    if (open == lastOpen_) return;
    lastOpen_ = open;
    // The lookup goes through the process-wide set, which the model keeps equal to the open set.
    for (const auto& id : path_) {
        // If any id in the path is no longer among the open games, the whole path is cleared,
        // returning to the home page.
        if (!GameCatalog::openGameById(id, GameCatalog::openPlatformKeys())) {
            path_.clear();
            break;
        }
    }
    // Notifies even when the path is kept, since the games card reads the open set.
    notifyChanged();
}

void HomePage::reloadLogDays() { draft_.reloadDays(deps_.logDays); }

void HomePage::reportStateChanged() {
    // The draft follows the model's busy and OK values, with the log days passed along.
    draft_.follow(*deps_.model->logReportBusy, *deps_.model->logReportOK, deps_.logDays);
    notifyChanged();
}

// Recognised actions fall through to one notifyChanged at the end; unknown actions return before
// it.
void HomePage::perform(const std::string& action, const std::vector<ViewValue>& arguments) {
    if (action == "enter") {
        enter(textArgument(arguments));
    } else if (action == "pop") {
        path_.clear();
    } else if (action == "copy") {
        copyAccount();
    } else if (action == "signOut") {
        deps_.model->requireLogin("已退出登录");
    } else if (action == "relogin") {
        deps_.model->reloginForExpiry();
    } else if (action == "record") {
        deps_.starter->raise();
    } else if (action == "setDescription") {
        draft_.description = textArgument(arguments);
    } else if (action == "listDays") {
        reloadLogDays();
    } else if (action == "chooseDay") {
        draft_.day = textArgument(arguments);
    } else if (action == "submitReport") {
        // The trimmed-empty rule lives only in submitEnabled; this action passes the draft
        // unchanged.
        if (deps_.submitLogReport) deps_.submitLogReport(draft_.description, draft_.day);
    } else {
        return;
    }
    notifyChanged();
}

ViewState HomePage::snapshot() const {
    ViewState state;
    state["path"] = path_;
    putHeader(state);
    putBanners(state, "banner",
               statusBanners(*deps_.model->serverBase, *deps_.model->guidance, *deps_.model->receiverError));
    putResume(state);
    putGames(state);
    putReport(state);
    return state;
}

void HomePage::putHeader(ViewState& state) const {
    const AppModel& m = *deps_.model;
    state["displayName"] = BuildEnvironment::string("CFBundleDisplayName");
    state["versionLine"] = "v" + AppInfo::version();
    state["accountName"] = *m.accountName;
    // An empty account name falls back to a fixed signed-in label and hides the copy button.
    state["accountText"] = m.accountName->empty() ? std::string("已登录") : *m.accountName;
    state["showCopy"] = !m.accountName->empty();
    state["emailCopied"] = emailCopied_;
    state["expiryLine"] = "有效至 " + m.loginExpiryText();
    state["computeLine"] = GameCatalog::platformTitle(*m.platform) + " · 算力 " + std::to_string(*m.gas) + " · 约 " +
                           m.remainingHandsText() + " 手";
    state["expiringSoon"] = *m.expiringSoon;
    state["expiryNotice"] = LineBreaks::sentence(m.expiryNoticeText());
}

void HomePage::putResume(ViewState& state) const {
    const AppModel& m = *deps_.model;
    const auto game = GameCatalog::openGame(*m.platform, GameCatalog::openPlatformKeys());
    const bool broadcasting = *m.broadcasting;
    // Resume shows only when some game was used before and the current platform belongs to an open
    // game.
    state["showResume"] = m.lastGameID->has_value() && game.has_value();
    state["resumeGameID"] = game ? game->id : std::string();
    const std::string status = broadcasting ? "正在录屏" : "继续上次";
    const std::string gameTitle = game ? game->title : std::string();
    const std::string platformTitle = GameCatalog::platformTitle(*m.platform);
    state["resumeStatus"] = status;
    state["resumeTitle"] = gameTitle + " · " + platformTitle;
    state["resumeAccessible"] = status + " " + gameTitle + " " + platformTitle + ",进入平台页";
    // The hint is chosen by priority: broadcasting first, then an active window, then the
    // window-off hint. Only the window-off hint is marked amber.
    state["resumeHint"] = broadcasting ? std::string("点停止后在系统窗口里点「停止直播」")
                          : *m.pipActive ? std::string("牌桌设置没变的话,点开始直接录")
                                         : std::string("悬浮窗未开启,点这里进平台页开启");
    state["resumeHintAmber"] = !broadcasting && !*m.pipActive;
    state["broadcasting"] = broadcasting;
    state["recordLabel"] = broadcasting ? std::string("停止") : std::string("开始");
    state["recordAccessible"] = broadcasting ? std::string("停止录屏") : std::string("开始录屏");
    state["recordFailure"] = recordFailureLine(broadcasting, *m.captureFailure);
}

void HomePage::putGames(ViewState& state) const {
    const AppModel& m = *deps_.model;
    const PlatformSet& open = GameCatalog::openPlatformKeys();
    const auto games = GameCatalog::openGames(open);
    const auto current = GameCatalog::openGame(*m.platform, open);
    const bool canChange = m.canChangePlatform();
    int platformCount = 0;
    std::vector<std::string> ids, titles, marks, platformLines, accessible, locked;
    std::string currentGameID;
    bool otherGame = false;
    for (const auto& game : games) {
        platformCount += static_cast<int>(game.platforms.size());
        // A game is current only after some game was used and the current platform's game has this
        // id. When the current platform matches no open game, every game counts as other.
        const bool isCurrent = m.lastGameID->has_value() && current && current->id == game.id;
        const bool isOther = !current || current->id != game.id;
        otherGame = otherGame || isOther;
        if (isCurrent) currentGameID = game.id;
        // While the model refuses platform changes, every game other than the current one is
        // listed as locked.
        if (!canChange && isOther) locked.push_back(game.id);
        ids.push_back(game.id);
        titles.push_back(game.title);
        marks.push_back(game.mark);
        platformLines.push_back(LineBreaks::nameList(game.platformTitleList()));
        accessible.push_back("游戏 " + game.title + "," + game.platformTitles("、") + (isCurrent ? ",上次使用" : ""));
    }
    state["gameIDs"] = ids;
    state["gameTitles"] = titles;
    state["gameMarks"] = marks;
    state["gamePlatforms"] = platformLines;
    state["gameAccessible"] = accessible;
    state["lockedGameIDs"] = locked;
    state["currentGameID"] = currentGameID;
    // One column for zero or one game and two for more: 5 games clamp to 2, and 0 games to 1.
    state["gameColumns"] = static_cast<std::int64_t>(std::clamp<std::size_t>(games.size(), 1, 2));
    // The note is picked by game and platform counts. For example, three games of one platform
    // each sum to 3, so the count text for 3 is used.
    state["gamesNote"] = LineBreaks::sentence(games.empty()       ? std::string("暂无开放的游戏,开放后会自动显示。")
                                              : platformCount < 2 ? std::string("点游戏进入平台页。")
                                                                  : GameCatalog::countText(platformCount) +
                                                                        "个平台共用当前账号,切换不用重新登录。");
    // The lock note needs both a locked state and at least one other game; its text depends on
    // whether a sign-in is in progress.
    state["showLockNote"] = !canChange && otherGame;
    state["lockNote"] = LineBreaks::sentence(*m.loginBusy ? "登录请求进行中,请稍后切换游戏。"
                                                          : "录屏识别进行中,暂不能切换游戏。请先停止系统录屏。");
}

void HomePage::putReport(ViewState& state) const {
    const AppModel& m = *deps_.model;
    // Parsed once, on the first call in the process, and reused by every page instance.
    static const SupportLink support = SupportLink::parse(BuildEnvironment::supportMarkdown());
    const bool busy = *m.logReportBusy;
    // The report form is hidden while the current platform is a mahjong one.
    state["reportForm"] = !GameCatalog::mahjongPlatforms().count(*m.platform);
    state["supportBefore"] = support.before;
    state["supportLinkText"] = support.linkText;
    state["supportAddress"] = support.address;
    state["supportAfter"] = support.after;
    state["logDescription"] = draft_.description;
    LogDayChoice::putPicker(state, draft_.days, draft_.day);
    state["reportBusy"] = busy;
    state["reportMessage"] = *m.logReportMessage;
    // Tone is dim while busy, otherwise ok or bad from the model's last result.
    state["reportTone"] = busy ? std::string("dim") : *m.logReportOK ? std::string("ok") : std::string("bad");
    state["submitTitle"] = busy ? std::string("上报中…") : std::string("上报日志");
    // Submit needs an idle report and a description that is not empty after TextUnits::trimmed.
    state["submitEnabled"] = !busy && !TextUnits::trimmed(draft_.description).empty();
}

}  // namespace tabloom
