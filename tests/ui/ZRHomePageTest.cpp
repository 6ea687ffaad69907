/*
 * Drives the home page's navigation path, lobby cards, login chip, report form and lobby scroll
 * through its perform() actions and snapshot() keys. The fixture injects callbacks that record
 * what the page asks of the outside world: games entered, log reports submitted and number
 * formatting. This lets tests check both the snapshot and the calls made. The model is changed,
 * then the scheduler is drained with run(), because the page reacts to some model changes through
 * queued work. Examples are the open-platform set and the report-status edges, which is why many
 * steps call run() before reading state.
 */
#include <gtest/gtest.h>

#include "session/ModelFixture.h"
#include "ui/ViewStateAccess.h"
#include "ui/common/BroadcastStarter.h"
#include "ui/zr/ZRHomePage.h"

namespace tabloom {
namespace {

using test::flag;
using test::list;
using test::Strings;
using test::readText;
using test::text;

// The ZR home over the fixture's model, with the game a test says is
// enterable, the log days it lists and the path and scroll target it starts with.
class ZRHomePageTest : public ::testing::Test {
protected:
    ZRHomePageTest() : model(fixture.makeModel()) {
        // Queued start-up work is drained before and after the platform is set. The last game is
        // cleared only after that, so every test starts with no last game and the hero card starts
        // in its first-use form.
        run();
        open({"wpk", "aa", "ypk", "hh", "jj", "majsoul"});
        model->platform = "wpk";
        run();
        model->lastGameID = std::nullopt;
    }
    // Sets both the catalog's global open keys and the model's open set, then drains the queue so
    // the page's reaction to the change has happened before the test reads it.
    void open(const PlatformSet& keys) {
        GameCatalog::openPlatformKeys() = keys;
        model->openPlatforms = keys;
        run();
    }
    // The page is built on first use, not in the constructor. A test can set initialPath,
    // scrollTarget, days or enterable first, and resetting page_ builds a new page from the
    // current values.
    ZRHomePage& page() {
        if (!page_) {
            ZRHomePage::Dependencies deps;
            deps.model = model;
            deps.starter = starter;
            deps.mainQueue = fixture.main;
            // Records every id the page tries to enter and answers with the enterable flag, so a
            // refused entry can be checked.
            deps.enterGame = [this](const std::string& id) {
                entered.push_back(id);
                return enterable;
            };
            deps.logDays = [this] { return days; };
            // Each submission is recorded as "description|day", with "none" when no day is chosen.
            deps.submitLogReport = [this](const std::string& d, const std::optional<std::string>& day) {
                submitted.push_back(d + "|" + day.value_or("none"));
            };
            // Wrapping numbers in angle brackets shows which texts went through this formatter.
            // The chip text does; the accessible text keeps the raw number.
            deps.numberText = [](std::int64_t value) { return "<" + std::to_string(value) + ">"; };
            deps.initialPath = initialPath;
            deps.scrollTarget = scrollTarget;
            page_ = std::make_unique<ZRHomePage>(std::move(deps));
        }
        return *page_;
    }
    ViewState state() { return page().snapshot(); }
    void run() { fixture.scheduler.runUntilIdle(); }

    test::ModelFixture fixture;
    std::shared_ptr<AppModel> model;
    std::shared_ptr<BroadcastStarter> starter = std::make_shared<BroadcastStarter>();
    bool enterable = true;
    Strings entered, days, submitted;
    std::vector<ZRRoute> initialPath;
    std::optional<std::string> scrollTarget;
    std::unique_ptr<ZRHomePage> page_;
};

TEST_F(ZRHomePageTest, EnteringAGameReplacesThePathAndPagesPushOverIt) {
    // Entering a game replaces the whole path, including the account page pushed before it.
    page().perform("push", {std::string("account")});
    page().perform("enter", {std::string("pineapple")});
    EXPECT_EQ(page().path(), std::vector<ZRRoute>{ZRRoute::game("pineapple")});
    page().perform("push", {std::string("feedback")});
    // An unknown route key pushes nothing; the path below still has two entries.
    page().perform("push", {std::string("nowhere")});
    EXPECT_EQ(list(state(), "path"), (Strings{"game:pineapple", "feedback"}));
    // Each route is listed as the view type and the route key, joined by "|".
    EXPECT_EQ(list(state(), "routes"), (Strings{"ZRGamePageView|game:pineapple", "ZRFeedbackView|feedback"}));
    page().perform("pop", {});
    EXPECT_EQ(list(state(), "path"), Strings{"game:pineapple"});

    // A refused entry still calls enterGame but leaves the path as it was.
    enterable = false;
    page().perform("enter", {std::string("holdem")});
    EXPECT_EQ(list(state(), "path"), Strings{"game:pineapple"}) << "a refused game pushes nothing";
    EXPECT_EQ(entered.back(), "holdem");
    page().perform("pop", {});
    // The second pop runs on an empty path and leaves it empty.
    page().perform("pop", {});
    EXPECT_TRUE(page().path().empty());
}

TEST_F(ZRHomePageTest, AnOpenPlatformChangeClearsThePathOnlyWhenAPushedGameClosed) {
    struct Case {
        std::vector<ZRRoute> path;
        PlatformSet open;
        bool cleared;
    };
    // The path is cleared only when it holds a game route whose game is no longer open. Account
    // and feedback routes survive any set, even an empty one. Pineapple survives {"ypk"} but not
    // {"wpk","jj"}. Holdem survives {"aa"} but not {"ypk","hh"}.
    const Case cases[] = {
        {{ZRRoute::account()}, {"jj"}, false},
        {{ZRRoute::feedback()}, {}, false},
        {{ZRRoute::game("pineapple"), ZRRoute::feedback()}, {"wpk", "jj"}, true},
        {{ZRRoute::game("pineapple"), ZRRoute::feedback()}, {"ypk"}, false},
        {{ZRRoute::game("holdem")}, {"aa"}, false},
        {{ZRRoute::game("holdem")}, {"ypk", "hh"}, true},
    };
    for (const auto& c : cases) {
        // Reopening every platform before building the page means each case's change starts from
        // the same full set.
        open({"wpk", "aa", "ypk", "hh", "jj", "majsoul"});
        initialPath = c.path;
        page_.reset();
        page();
        open(c.open);
        EXPECT_EQ(page().path().empty(), c.cleared) << c.path.front().key() << " with " << c.open.size() << " open";
    }
}

// The page does not check its initial path when it is built. Only a later change to the open set
// triggers the check.
TEST_F(ZRHomePageTest, TheFirstCheckIsTheFirstChangeNotTheAppearance) {
    initialPath = {ZRRoute::game("ddz")};
    // The set is changed before the page exists, and state() then builds it, so this change is not
    // seen by the page.
    open({"wpk"});
    EXPECT_EQ(list(state(), "path"), Strings{"game:ddz"}) << "a closed game in the initial path stays until a change";
    open({"wpk"});
    EXPECT_EQ(list(state(), "path"), Strings{"game:ddz"}) << "the same set again is no change";
    // A different set is the first real change; ddz is closed under it and the path is cleared.
    open({"aa"});
    EXPECT_TRUE(page().path().empty());
}

TEST_F(ZRHomePageTest, AccountChipAndExpiryBanner) {
    model->gasKnown = true;
    model->gas = 12345;
    model->handCost = 0;
    // With a hand cost of 0 the chip shows the raw balance.
    EXPECT_EQ(text(state(), "chipText"), "算力 <12345>");
    EXPECT_EQ(text(state(), "chipAccessible"), "账号与算力，算力 12345");
    // With a cost of 10, 12345 / 10 gives 1234 hands: the division drops the remainder.
    model->handCost = 10;
    EXPECT_EQ(text(state(), "chipText"), "约 <1234> 手");

    struct Case {
        double secondsLeft;
        std::string tone;
    };
    // Expiry 90 s ahead gives a warning tone; expiry 30 s past gives an error tone. The notice
    // text itself must equal the model's own expiryNoticeText().
    for (const Case& c : {Case{90, "warning"}, Case{-30, "error"}}) {
        model->loginRequired = false;
        model->loginExpiry = AppModel::Date(
            std::chrono::milliseconds(static_cast<std::int64_t>(fixture.scheduler.clock().wallMs() + c.secondsLeft * 1000)));
        const ViewState s = state();
        EXPECT_EQ(readText(s, "expiryNotice"), model->expiryNoticeText());
        EXPECT_EQ(text(s, "expiryTone"), c.tone) << text(s, "expiryNotice");
    }
    // The relogin action sets the model's loginRequired flag.
    page().perform("relogin", {});
    EXPECT_TRUE(*model->loginRequired);
}

TEST_F(ZRHomePageTest, HeroCardChoice) {
    EXPECT_EQ(text(state(), "hero"), "firstUse") << "no last game";
    // The last id only has to be set. The resumed game comes from the current platform ("wpk"
    // gives holdem), not from the stored id ddz.
    model->lastGameID = std::string("ddz");
    ViewState s = state();
    EXPECT_EQ(text(s, "hero"), "resume") << "the last game only needs to be set";
    EXPECT_EQ(text(s, "resumeGameID"), "holdem");
    EXPECT_EQ(text(s, "resumeTitle"), "德州扑克 · WePoker");
    EXPECT_EQ(text(s, "resumeAccessible"), "继续上次 德州扑克 WePoker，进入平台页");
    EXPECT_EQ(text(s, "resumeHint"), "悬浮窗未开启，点这里进平台页开启");
    EXPECT_EQ(text(s, "resumeHintTone"), "warning");
    EXPECT_EQ(text(s, "recordTitle"), "开始录屏");

    // Once the window is up, the hint changes from the warning to start-recording advice.
    model->pipActive = true;
    EXPECT_EQ(text(state(), "resumeHint"), "牌桌设置没变的话，点开始直接录屏");
    model->broadcasting = true;
    s = state();
    EXPECT_EQ(text(s, "resumeStatus"), "正在录屏");
    EXPECT_EQ(text(s, "resumeHint"), "点停止后在系统窗口里点「停止直播」");
    EXPECT_EQ(text(s, "resumeHintTone"), "textSecondary");
    EXPECT_EQ(text(s, "recordTitle"), "停止录屏");
    // Each tap goes to the starter, which counts two triggers. The broadcasting flag is not
    // flipped by the page.
    page().perform("record", {});
    page().perform("record", {});
    EXPECT_EQ(starter->trigger(), 2);
    EXPECT_TRUE(*model->broadcasting) << "the look follows the session, not the tap";

    // "wpk" belongs to no open game here, so the hero falls back to first use. With nothing open
    // there is no hero at all.
    open({"ypk", "jj"});
    EXPECT_EQ(text(state(), "hero"), "firstUse") << "the current platform belongs to no open game";
    open({});
    EXPECT_EQ(text(state(), "hero"), "");
}

TEST_F(ZRHomePageTest, GamesLayoutAndHint) {
    struct Case {
        PlatformSet open;
        std::string layout;
        std::string hint;
    };
    // Layout by open count: 0 gives empty, 1 or 2 give row, 3 or more give grid. A single game
    // gets its own hint. Two or more get the count text in front of the shared-account line.
    const Case cases[] = {
        {{}, "empty", ""},
        {{"jj"}, "row", "点游戏进入平台页，完成设置后开始录屏。"},
        {{"wpk", "aa"}, "row", GameCatalog::countText(2) + "个平台共用当前账号，切换不用重新登录。"},
        {{"wpk", "ypk", "jj"}, "grid", GameCatalog::countText(3) + "个平台共用当前账号，切换不用重新登录。"},
        {{"wpk", "aa", "ypk", "hh", "jj", "majsoul"}, "grid",
         GameCatalog::countText(6) + "个平台共用当前账号，切换不用重新登录。"},
    };
    for (const auto& c : cases) {
        open(c.open);
        const ViewState s = state();
        EXPECT_EQ(text(s, "gamesLayout"), c.layout) << c.open.size();
        EXPECT_EQ(readText(s, "gamesHint"), c.hint) << c.open.size();
    }
    open({"wpk", "ypk", "jj"});
    // The first listed game gets the spade glyph and the second does not.
    EXPECT_EQ(list(state(), "gameGlyphs")[0], "♠");
    EXPECT_NE(list(state(), "gameGlyphs")[1], "♠");
}

TEST_F(ZRHomePageTest, TheLockedRule) {
    struct Case {
        bool broadcasting;
        bool loginBusy;
        std::string platform;
        Strings locked;
        std::string note;
    };
    const std::string recording = "录屏识别进行中，暂不能切换游戏。请先停止系统录屏。";
    // Nothing is locked while idle, even for an unknown platform. While recording, every game
    // except the current platform's game is locked ("wpk" keeps holdem, "jj" keeps ddz). A busy
    // login locks the same set with its own note.
    const Case cases[] = {
        {false, false, "wpk", {}, ""},
        {false, false, "nowhere", {}, ""},
        {true, false, "wpk", {"pineapple", "ddz", "mahjong"}, recording},
        {true, false, "jj", {"holdem", "pineapple", "mahjong"}, recording},
        {false, true, "wpk", {"pineapple", "ddz", "mahjong"}, "登录请求进行中，请稍后切换游戏。"},
    };
    for (const auto& c : cases) {
        model->broadcasting = c.broadcasting;
        model->loginBusy = c.loginBusy;
        model->platform = c.platform;
        const ViewState s = state();
        EXPECT_EQ(list(s, "lockedGameIDs"), c.locked) << c.platform;
        // The note shows exactly when some game is locked.
        EXPECT_EQ(flag(s, "showLockNote"), !c.locked.empty());
        if (!c.locked.empty()) {
            EXPECT_EQ(readText(s, "lockNote"), c.note);
        }
    }
    model->broadcasting = true;
    model->platform = "wpk";
    model->lastGameID = std::string("mahjong");
    // The "last used" label and the mark land on holdem, the current platform's game, even though
    // the last id is mahjong. A locked entry ends with the recording suffix.
    const Strings accessible = list(state(), "gameAccessible");
    EXPECT_EQ(accessible[0], "游戏 德州扑克，WePoker、AaPoker，上次使用");
    EXPECT_EQ(accessible[1].substr(accessible[1].size() - std::string("，录屏中不能切换").size()), "，录屏中不能切换");
    EXPECT_EQ(text(state(), "markedGameID"), "holdem") << "the mark follows the current game, not the last id";
}

TEST_F(ZRHomePageTest, ReportFormRulesAndTheOKEdge) {
    days = {"2026-12-14", "2026-12-13"};
    // The day is chosen before any description and is kept through every step below.
    page().perform("chooseDay", {std::string("2026-12-13")});
    struct Case {
        std::string description;
        bool placeholder;
        bool enabled;
    };
    // The placeholder shows only for an empty string, so whitespace hides it. Submit needs a
    // non-blank description: the whitespace-only case stays disabled.
    const Case cases[] = {{"", true, false}, {" \n\t ", false, false}, {"  没有建议 \n", false, true}};
    for (const auto& c : cases) {
        page().perform("setDescription", {c.description});
        const ViewState s = state();
        EXPECT_EQ(flag(s, "showPlaceholder"), c.placeholder) << c.description;
        EXPECT_EQ(flag(s, "submitEnabled"), c.enabled) << c.description;
    }
    // The description is sent untrimmed, with the chosen day.
    page().perform("submitReport", {});
    EXPECT_EQ(submitted, Strings{"  没有建议 \n|2026-12-13"}) << "sent as typed";

    model->logReportBusy = true;
    // The page sees the busy flag only after the queue is drained.
    run();
    ViewState s = state();
    EXPECT_EQ(text(s, "reportResult"), "progress");
    EXPECT_EQ(text(s, "submitTitle"), "上报中…");
    EXPECT_FALSE(flag(s, "submitEnabled"));
    // While a report is uploading, submitting is ignored and the count stays at one.
    page().perform("submitReport", {});
    EXPECT_EQ(submitted.size(), 1u) << "no second report while one uploads";

    model->logReportMessage = "上报失败";
    model->logReportBusy = false;
    // Busy going false with no OK flag is a failure. The draft and day are kept, so submit is
    // enabled again.
    run();
    s = state();
    EXPECT_EQ(text(s, "reportResult"), "error");
    EXPECT_EQ(text(s, "reportDetail"), "描述与所选日期已保留，可以直接重试。");
    EXPECT_EQ(page().logDescription(), "  没有建议 \n") << "a failure keeps the draft";
    EXPECT_TRUE(flag(s, "submitEnabled"));

    // A fresh busy cycle is needed for the next edge. OK is set while busy, and the edge is seen
    // when busy drops.
    model->logReportBusy = true;
    run();
    model->logReportOK = true;
    model->logReportMessage = "已上报";
    model->logReportBusy = false;
    run();
    s = state();
    EXPECT_EQ(text(s, "reportResult"), "success");
    EXPECT_EQ(text(s, "reportDetail"), "");
    // Only the change to OK empties the description. The day is left as chosen.
    EXPECT_EQ(page().logDescription(), "") << "emptied on the edge to OK";
    EXPECT_EQ(page().logDay(), "2026-12-13") << "the day stays";
    page().perform("setDescription", {std::string("又一个")});
    model->logReportOK = true;
    run();
    // OK is already true here, so setting it again is no edge and the new draft stays.
    EXPECT_EQ(page().logDescription(), "又一个") << "OK staying OK is no edge";
}

// The draft lives on the home page, not on the feedback route, so popping and pushing the report
// page again shows it unchanged.
TEST_F(ZRHomePageTest, TheDraftOutlivesTheReportPage) {
    page().perform("push", {std::string("feedback")});
    page().perform("setDescription", {std::string("画面卡住")});
    page().perform("chooseDay", {std::string("2026-12-13")});
    page().perform("pop", {});
    page().perform("push", {std::string("feedback")});
    EXPECT_EQ(text(state(), "logDescription"), "画面卡住");
    EXPECT_EQ(text(state(), "logDay"), "2026-12-13");
}

TEST_F(ZRHomePageTest, TheLobbyScrollsToItsTargetAfterAppearingWithAnEmptyPath) {
    scrollTarget = "more";
    page().perform("lobbyAppeared", {});
    // The scroll fires between 0.59 s and 0.61 s after the lobby appears.
    fixture.scheduler.advance(0.59);
    EXPECT_EQ(std::get<std::int64_t>(state().at("scrollRequests")), 0);
    fixture.scheduler.advance(0.02);
    EXPECT_EQ(std::get<std::int64_t>(state().at("scrollRequests")), 1);
    EXPECT_EQ(text(state(), "scrollTarget"), "more");

    // A page rebuilt with a non-empty initial path never scrolls, even after a full second.
    page_.reset();
    initialPath = {ZRRoute::account()};
    page().perform("lobbyAppeared", {});
    fixture.scheduler.advance(1);
    EXPECT_EQ(std::get<std::int64_t>(state().at("scrollRequests")), 0);
}

}  // namespace
}  // namespace tabloom
