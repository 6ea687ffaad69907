/*
 * Tests HomePage over the fixture model, with injected callbacks for entering a game, listing log
 * days and submitting a log report; the fixture records what each of them receives. Open platforms
 * are written both to the GameCatalog lookup and to the model, because the page reacts to the
 * model's announced set while games are looked up in the catalog. run drains the scheduler so
 * model changes reach the page. The page is built on first use, so a test can set days or
 * enterable before it exists.
 */
#include <gtest/gtest.h>

#include "session/ModelFixture.h"
#include "ui/common/BroadcastStarter.h"
#include "ui/default/HomePage.h"
#include "ui/ViewStateAccess.h"

namespace tabloom {
namespace {

using test::Strings;
using test::readText;
using test::text;
using test::flag;
using test::list;

// A home page over the fixture's model, with the game a test says is
// enterable and the log days it lists.
class HomePageTest : public ::testing::Test {
protected:
    HomePageTest() : model(fixture.makeModel()) {
        fixture.scheduler.runUntilIdle();
        open({"wpk", "aa", "ypk", "hh", "jj", "majsoul"});
        model->platform = "wpk";
        // The scheduler runs after "wpk" is chosen, and only then is lastGameID cleared, so every
        // test starts with no last game.
        run();
        model->lastGameID = std::nullopt;
    }
    void open(const PlatformSet& keys) {
        GameCatalog::openPlatformKeys() = keys;
        model->openPlatforms = keys;
    }
    HomePage& page() {
        if (!page_) {
            HomePage::Dependencies deps;
            deps.model = model;
            deps.starter = starter;
            deps.mainQueue = fixture.main;
            // Every requested id is recorded whether or not it is refused. The return value, set
            // by enterable, decides whether the page pushes it.
            deps.enterGame = [this](const std::string& id) {
                entered.push_back(id);
                return enterable;
            };
            deps.logDays = [this] { return days; };
            // Each submission is recorded as "description|day", with "none" when no day is given.
            deps.submitLogReport = [this](const std::string& d, const std::optional<std::string>& day) {
                submitted.push_back(d + "|" + day.value_or("none"));
            };
            page_ = std::make_unique<HomePage>(std::move(deps));
        }
        return *page_;
    }
    void run() { fixture.scheduler.runUntilIdle(); }

    test::ModelFixture fixture;
    std::shared_ptr<AppModel> model;
    std::shared_ptr<BroadcastStarter> starter = std::make_shared<BroadcastStarter>();
    bool enterable = true;
    Strings entered, days, submitted;
    std::unique_ptr<HomePage> page_;
};

TEST_F(HomePageTest, ThePathIsResetOnlyOnAChangeThatClosesItsGame) {
    // Each enter replaces the path rather than appending, so only "holdem" remains.
    page().perform("enter", {std::string("pineapple")});
    page().perform("enter", {std::string("holdem")});
    EXPECT_EQ(page().path(), Strings{"holdem"}) << "entering replaces the path";

    // The model announces the same set again, and then only the lookup narrows to "ypk". The page
    // keeps its path because the announced set did not change.
    open({"wpk", "aa", "ypk", "hh", "jj", "majsoul"});  // announced, but not a change
    GameCatalog::openPlatformKeys() = {"ypk"};
    run();
    EXPECT_EQ(page().path(), Strings{"holdem"}) << "an unchanged set leaves the page, whatever the lookup says";

    // "wpk" still maps to hold'em, so the path survives. The next set drops every hold'em platform
    // and the path empties.
    open({"wpk", "ypk"});
    run();
    EXPECT_EQ(page().path(), Strings{"holdem"}) << "its game is still open";

    open({"ypk", "jj"});
    run();
    EXPECT_TRUE(page().path().empty());

    enterable = false;
    page().perform("enter", {std::string("pineapple")});
    EXPECT_TRUE(page().path().empty()) << "a refused game pushes nothing";
    EXPECT_EQ(entered.back(), "pineapple");
}

TEST_F(HomePageTest, TheCopyMarkLastsTwoSecondsFromTheFirstTap) {
    model->accountName = "a@b.com";
    EXPECT_TRUE(flag(page().snapshot(), "showCopy"));
    page().perform("copy", {});
    // The first tap is at 0 and the second at 1.5. The mark is still on at 1.99 and off at 2.01,
    // so the two seconds count from the first tap.
    fixture.scheduler.advance(1.5);
    page().perform("copy", {});
    EXPECT_TRUE(flag(page().snapshot(), "emailCopied"));
    fixture.scheduler.advance(0.49);
    EXPECT_TRUE(flag(page().snapshot(), "emailCopied"));
    fixture.scheduler.advance(0.02);
    EXPECT_FALSE(flag(page().snapshot(), "emailCopied")) << "a second tap does not extend the mark";

    // An empty account name falls back to a generic logged-in text and hides the copy control.
    model->accountName = "";
    EXPECT_EQ(text(page().snapshot(), "accountText"), "已登录");
    EXPECT_FALSE(flag(page().snapshot(), "showCopy"));
}

TEST_F(HomePageTest, HeaderComputeLineAndSignOut) {
    // The hand estimate is gas divided by hand cost: 12850 / 10 = 1285.
    model->gas = 12850;
    model->handCost = 10;
    EXPECT_EQ(text(page().snapshot(), "computeLine"), "WePoker · 算力 12850 · 约 1285 手");
    page().perform("signOut", {});
    EXPECT_TRUE(*model->loginRequired);
    EXPECT_EQ(*model->loginMessage, "已退出登录");
}

TEST_F(HomePageTest, ResumeCardShowsTheCurrentPlatformsGame) {
    EXPECT_FALSE(flag(page().snapshot(), "showResume")) << "no last game";
    // The stored id is "pineapple", yet the card shows "holdem": it follows the current platform
    // "wpk", not the stored game. The hint is amber while the window is closed.
    model->lastGameID = std::string("pineapple");
    ViewState state = page().snapshot();
    EXPECT_TRUE(flag(state, "showResume"));
    EXPECT_EQ(text(state, "resumeGameID"), "holdem");
    EXPECT_EQ(text(state, "resumeTitle"), "德州扑克 · WePoker");
    EXPECT_EQ(text(state, "resumeAccessible"), "继续上次 德州扑克 WePoker,进入平台页");
    EXPECT_EQ(text(state, "resumeHint"), "悬浮窗未开启,点这里进平台页开启");
    EXPECT_TRUE(flag(state, "resumeHintAmber"));

    // The hint text changes with the window state and changes again once recording starts, when
    // the record button turns into a stop button.
    model->pipActive = true;
    EXPECT_EQ(text(page().snapshot(), "resumeHint"), "牌桌设置没变的话,点开始直接录");
    model->broadcasting = true;
    state = page().snapshot();
    EXPECT_EQ(text(state, "resumeStatus"), "正在录屏");
    EXPECT_EQ(text(state, "resumeHint"), "点停止后在系统窗口里点「停止直播」");
    EXPECT_EQ(text(state, "recordLabel"), "停止");
    EXPECT_EQ(text(state, "recordAccessible"), "停止录屏");

    page().perform("record", {});
    page().perform("record", {});
    EXPECT_EQ(starter->trigger(), 2);

    // "ypk" maps to no hold'em platform, so the current platform has no open game and the card
    // hides.
    open({"ypk"});
    EXPECT_FALSE(flag(page().snapshot(), "showResume")) << "the current platform belongs to no open game";
}

TEST_F(HomePageTest, GamesCardNoteColumnsAndLocks) {
    struct Case {
        PlatformSet open;
        std::string note;
        std::int64_t columns;
    };
    // The note counts platforms and the columns count games: "wpk" and "aa" are one game in one
    // column, while three games give two columns.
    const Case cases[] = {
        {{}, "暂无开放的游戏,开放后会自动显示。", 1},
        {{"jj"}, "点游戏进入平台页。", 1},
        {{"wpk", "aa"}, GameCatalog::countText(2) + "个平台共用当前账号,切换不用重新登录。", 1},
        {{"wpk", "ypk", "jj"}, "三个平台共用当前账号,切换不用重新登录。", 2},
        {{"wpk", "aa", "ypk", "hh", "jj", "majsoul"}, "六个平台共用当前账号,切换不用重新登录。", 2},
    };
    for (const auto& c : cases) {
        open(c.open);
        const ViewState state = page().snapshot();
        EXPECT_EQ(readText(state, "gamesNote"), c.note);
        EXPECT_EQ(std::get<std::int64_t>(state.at("gameColumns")), c.columns);
    }

    EXPECT_TRUE(list(page().snapshot(), "lockedGameIDs").empty());
    EXPECT_FALSE(flag(page().snapshot(), "showLockNote"));
    model->broadcasting = true;
    ViewState state = page().snapshot();
    // While recording, every open game except hold'em, the current one, is locked.
    EXPECT_EQ(list(state, "lockedGameIDs"), (Strings{"pineapple", "ddz", "mahjong"}));
    EXPECT_TRUE(flag(state, "showLockNote"));
    EXPECT_EQ(readText(state, "lockNote"), "录屏识别进行中,暂不能切换游戏。请先停止系统录屏。");
    model->broadcasting = false;
    model->loginBusy = true;
    EXPECT_EQ(readText(page().snapshot(), "lockNote"), "登录请求进行中,请稍后切换游戏。");

    // With hold'em alone open there is nothing to lock, so no note shows even though the login is
    // still busy.
    open({"wpk"});
    EXPECT_FALSE(flag(page().snapshot(), "showLockNote")) << "the only open game is the current one";
    model->platform = "ypk";
    open({"wpk", "ypk"});
    // "jj" is not open here, so no game is current and both open games lock.
    model->platform = "jj";
    EXPECT_EQ(list(page().snapshot(), "lockedGameIDs"), (Strings{"holdem", "pineapple"})) << "no current game";
}

TEST_F(HomePageTest, TheCurrentMarkNeedsALastGame) {
    open({"wpk", "aa"});
    // No current mark shows until some last game exists.
    EXPECT_EQ(text(page().snapshot(), "currentGameID"), "");
    EXPECT_EQ(list(page().snapshot(), "gameAccessible"), Strings{"游戏 德州扑克,WePoker、AaPoker"});
    model->lastGameID = std::string("ddz");
    // Even a last game of "ddz" puts the mark on hold'em, the current platform's game.
    EXPECT_EQ(text(page().snapshot(), "currentGameID"), "holdem");
    EXPECT_EQ(list(page().snapshot(), "gameAccessible"), Strings{"游戏 德州扑克,WePoker、AaPoker,上次使用"});
    // A continued line starts with the dot and the next name.
    EXPECT_EQ(list(page().snapshot(), "gamePlatforms"), Strings{"WePoker ·\u00A0AaPoker"});
}

TEST_F(HomePageTest, ReportDraftDayAndTheOKEdge) {
    days = {"2026-12-14", "2026-12-13"};
    // Days are listed newest first. With no day chosen, the label shows the month and day of the
    // first listed day.
    EXPECT_EQ(text(page().snapshot(), "logDayLabel"), "12-14") << "no day chosen: the newest";
    page().perform("chooseDay", {std::string("2026-12-13")});
    EXPECT_FALSE(flag(page().snapshot(), "submitEnabled"));
    page().perform("setDescription", {std::string(" \n\t")});
    // Whitespace alone does not enable submission. Any visible character does.
    EXPECT_FALSE(flag(page().snapshot(), "submitEnabled"));
    page().perform("setDescription", {std::string("没有建议")});
    EXPECT_TRUE(flag(page().snapshot(), "submitEnabled"));
    page().perform("submitReport", {});
    EXPECT_EQ(submitted, Strings{"没有建议|2026-12-13"});

    days = {"2026-12-14", "2026-12-13", "2026-12-12"};
    // A reload while busy keeps the chosen day because it is still listed.
    model->logReportBusy = true;
    run();
    EXPECT_EQ(page().logDay(), "2026-12-13") << "a listed day stays over a reload";
    EXPECT_EQ(text(page().snapshot(), "submitTitle"), "上报中…");
    // A failure is busy dropping while OK stays false. The draft is kept and the tone turns bad.
    model->logReportMessage = "上报失败";
    model->logReportBusy = false;
    run();
    EXPECT_EQ(page().logDescription(), "没有建议") << "a failure keeps the draft";
    EXPECT_EQ(text(page().snapshot(), "reportTone"), "bad");

    days = {"2026-12-15"};
    // OK going from false to true is the edge: it empties the draft and replaces the unlisted
    // chosen day with the newest. OK set again while already true changes nothing.
    model->logReportOK = true;
    model->logReportBusy = true;
    run();
    EXPECT_EQ(page().logDescription(), "") << "emptied on the edge to OK";
    EXPECT_EQ(page().logDay(), "2026-12-15") << "an unlisted day gives way to the newest";
    page().perform("setDescription", {std::string("又一个")});
    model->logReportOK = true;
    run();
    EXPECT_EQ(page().logDescription(), "又一个") << "OK staying OK is no edge";

    model->platform = "majsoul";
    // On "majsoul" the report form is hidden.
    EXPECT_FALSE(flag(page().snapshot(), "reportForm"));
}

TEST_F(HomePageTest, TheDaysAreListedAgainEachTimeTheRowIsShown) {
    days = {"2026-12-14", "2026-12-13"};
    page().perform("chooseDay", {std::string("2026-12-13")});
    // A new day's log and, after midnight, yesterday's file pruned.
    days = {"2026-12-15", "2026-12-14"};
    // Snapshots reuse the last listed days. Only the listDays action calls the callback again, and
    // it notifies once.
    EXPECT_EQ(list(page().snapshot(), "logDays"), (Strings{"2026-12-14", "2026-12-13"})) << "not on a redraw";
    int changes = 0;
    page().setOnChange([&] { ++changes; });
    page().perform("listDays", {});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(list(page().snapshot(), "logDays"), (Strings{"2026-12-15", "2026-12-14"}));
    EXPECT_EQ(page().logDay(), "2026-12-15") << "the chosen day is gone: the newest";
}

}  // namespace
}  // namespace tabloom
