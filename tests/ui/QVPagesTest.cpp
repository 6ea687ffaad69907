/*
 * Tests the three QV skin pages (login, home and session) over a real AppModel, driving each page
 * through perform() with named actions and reading its snapshot() ViewState by key. QVPagesTest
 * builds the model with a report service that records each report as "description|day" and keeps
 * its completion, so a test decides when an upload finishes. run() drains the manual scheduler so
 * published model changes reach the pages, and open() sets both the catalog's global open-platform
 * set and the model's own. Each derived fixture builds its page over the same model; the home and
 * session fixtures build theirs on first use, so a test can set state before the page exists.
 */
#include <gtest/gtest.h>

#include "session/ModelFixture.h"
#include "ui/common/BroadcastStarter.h"
#include "ui/qv/QVHomePage.h"
#include "ui/qv/QVLoginPage.h"
#include "ui/qv/QVSessionPage.h"
#include "ui/ViewStateAccess.h"

namespace tabloom {
namespace {

using test::flag;
using test::list;
using test::Strings;
using test::text;

// std::get throws if the key holds a value of another type, and at() throws if the key is absent,
// so a wrong key fails the test rather than reading zero.
std::int64_t number(const ViewState& state, const std::string& key) { return std::get<std::int64_t>(state.at(key)); }

// A model whose problem reports are noted instead of uploaded.
class QVPagesTest : public ::testing::Test {
protected:
    // The services are taken by value, and the report hook is replaced before AppModel::make, so
    // the model is only ever given the recording version.
    QVPagesTest() {
        auto services = fixture.services();
        services.submitLogReport = [this](const std::string&, const std::string&, const std::string&,
                                          const std::string&, const std::string& description,
                                          const std::optional<std::string>& day, const std::string&,
                                          std::function<void(std::optional<std::string>)> completion) {
            // Only the description and the day are kept; an absent day is written as "none" so a
            // test can tell it apart from a chosen day.
            reports.push_back(description + "|" + day.value_or("none"));
            // Each submit replaces the kept completion; calling finishReport before any submit
            // would call an empty std::function and throw.
            finishReport = std::move(completion);
        };
        // The fixture and the test share the same model instance.
        model = fixture.model = AppModel::make(std::move(services));
        // Drains the work queued while the model was made, so every test starts from a settled
        // model.
        run();
    }
    void run() { fixture.scheduler.runUntilIdle(); }
    void open(const PlatformSet& keys) {
        // The catalog set is global static state that outlives the test, so each test that depends
        // on it sets it itself.
        GameCatalog::openPlatformKeys() = keys;
        model->openPlatforms = keys;
    }

    test::ModelFixture fixture;
    std::shared_ptr<AppModel> model;
    Strings reports;
    std::function<void(std::optional<std::string>)> finishReport;
};

class QVLoginTest : public QVPagesTest {
protected:
    // Sets the address first and then the code, and returns the snapshot taken after both have
    // been applied.
    ViewState typed(const std::string& email, const std::string& code) {
        page.perform("setEmail", {email});
        page.perform("setCode", {code});
        return page.snapshot();
    }
    // Members are initialised after the base constructor has run, so model is already made when
    // the page is built over it.
    QVLoginPage page{model};
};

// From the cases: sending needs a well-formed address (surrounding blanks trimmed, exactly one @
// with text before it, a dot in the domain that is not last), no cooldown and no busy flag.
// Logging in needs the same address, a non-empty code (blanks count, since the model answers
// them), a code sent in this attempt and no busy flag, but it ignores the cooldown. With a
// cooldown of 1, for example, send is off and login stays on.
TEST_F(QVLoginTest, BothButtonsNeedAnAddressAndBlanksCountAsACode) {
    struct Case {
        bool busy;
        int cooldown;
        bool sent;
        std::string email, code;
        bool send, login;
    };
    const Case cases[] = {
        {false, 0, true, "a@b.com", "123", true, true},
        {false, 0, true, "  a@b.com \n", "123", true, true},  // blanks around an address
        {false, 0, true, "ab.com", "123", false, false},
        {false, 0, true, "a@@b.com", "123", false, false},
        {false, 0, true, "a@b@c.com", "123", false, false},
        {false, 0, true, "@b.com", "123", false, false},
        {false, 0, true, "a@bcom", "123", false, false},
        {false, 0, true, "a@b.com.", "123", false, false},
        {false, 0, true, "", "123", false, false},
        {false, 0, true, "a@b.com", "   ", true, true},  // the model answers blanks
        {false, 0, true, "a@b.com", "", true, false},
        {false, 0, false, "a@b.com", "123", true, false},  // no code sent in this attempt
        {false, 1, true, "a@b.com", "123", false, true},
        {true, 0, true, "a@b.com", "123", false, false},
    };
    // The same page is reused across cases, so each case sets every model input again instead of
    // relying on the previous case.
    for (const auto& c : cases) {
        model->loginBusy = c.busy;
        model->verifyCodeCooldown = c.cooldown;
        model->verifyCodeSent = c.sent;
        const ViewState state = typed(c.email, c.code);
        EXPECT_EQ(flag(state, "sendEnabled"), c.send) << "[" << c.email << "] [" << c.code << "] busy " << c.busy;
        EXPECT_EQ(flag(state, "loginEnabled"), c.login) << "[" << c.email << "] [" << c.code << "] busy " << c.busy;
    }
}

// A cooldown above zero shows the seconds left; zero or a negative cooldown shows the plain
// request label. The busy flag changes only the login label.
TEST_F(QVLoginTest, LabelsFollowTheCooldownAndTheBusyFlag) {
    struct Case {
        int cooldown;
        bool busy;
        std::string send, login;
    };
    const Case cases[] = {{0, false, "获取验证码", "登录"},
                          {60, false, "60s 后重发", "登录"},
                          {1, true, "1s 后重发", "请稍候…"},
                          {-1, false, "获取验证码", "登录"}};
    for (const auto& c : cases) {
        model->verifyCodeCooldown = c.cooldown;
        model->loginBusy = c.busy;
        // No run() happens between setting the model and taking the snapshot, so the page reads
        // these values from the model at snapshot time.
        EXPECT_EQ(text(page.snapshot(), "sendTitle"), c.send) << c.cooldown;
        EXPECT_EQ(text(page.snapshot(), "loginTitle"), c.login) << c.cooldown;
    }
}

// With an invalid address both actions are disabled, so even after the scheduler drains, loginBusy
// stays false and loginMessage stays unchanged.
TEST_F(QVLoginTest, ADisabledButtonAsksNothingOfTheModel) {
    typed("not-an-address", "123");
    model->verifyCodeSent = true;
    const std::string before = *model->loginMessage;
    page.perform("sendCode", {});
    page.perform("login", {});
    run();
    EXPECT_FALSE(*model->loginBusy);
    EXPECT_EQ(*model->loginMessage, before);
}

class QVHomeTest : public QVPagesTest {
protected:
    // The enter callback records each game id it is asked for and returns enterable, which a test
    // flips to make the game refuse entry.
    QVHomePage& page() {
        if (!page_)
            page_ = std::make_unique<QVHomePage>(model, [this](const std::string& id) {
                entered.push_back(id);
                return enterable;
            });
        return *page_;
    }
    bool enterable = true;
    Strings entered;
    std::unique_ptr<QVHomePage> page_;
};

// Trace: with hh open the way in shows; closing hh triggers a redraw and makes enter do nothing;
// after reopening, a refused enter records "pineapple" but pushes nothing, and an accepted one
// records it again and pushes; closing every platform leaves the pushed page in place until "pop".
TEST_F(QVHomeTest, TheWayInFollowsTheOpenSetAsItChanges) {
    open({"wpk", "hh"});
    int changes = 0;
    page().setOnChange([&] { ++changes; });
    EXPECT_TRUE(flag(page().snapshot(), "hhOpen"));

    open({"wpk"});
    run();
    EXPECT_GT(changes, 0) << "the page redraws when the set changes";
    EXPECT_FALSE(flag(page().snapshot(), "hhOpen"));
    page().perform("enter", {});
    EXPECT_TRUE(entered.empty()) << "nothing leads to the session page while hh is closed";
    EXPECT_FALSE(page().sessionPushed());

    open({"hh"});
    run();
    enterable = false;
    page().perform("enter", {});
    EXPECT_FALSE(page().sessionPushed()) << "a refused game pushes nothing";
    enterable = true;
    page().perform("enter", {});
    EXPECT_EQ(entered, (Strings{"pineapple", "pineapple"}));
    EXPECT_TRUE(page().sessionPushed());

    open({});
    run();
    EXPECT_TRUE(page().sessionPushed()) << "closing hh leaves a pushed session page open";
    page().perform("pop", {});
    EXPECT_FALSE(page().sessionPushed());
}

// The balance is the plain decimal integer with no grouping, a negative value keeps its minus
// sign, and an em dash replaces any amount while gasKnown is false.
TEST_F(QVHomeTest, TheBalanceShowsWithoutGroupingOrAsADash) {
    struct Case {
        bool known;
        std::int64_t gas;
        std::string shown;
    };
    const Case cases[] = {{true, 12345, "12345"}, {true, 0, "0"}, {false, 12345, "—"}, {true, -3, "-3"}};
    for (const auto& c : cases) {
        model->gasKnown = c.known;
        model->gas = c.gas;
        EXPECT_EQ(text(page().snapshot(), "balance"), c.shown) << c.gas;
    }
}

// Each redraw records the pair (sheet shown, sign-in required); the first pair must show the sheet
// already closed while sign-in is still not required, which proves the sheet closes before the
// model's loginRequired flips to true.
TEST_F(QVHomeTest, SigningOutClosesTheSheetBeforeSignInIsRequired) {
    model->loginRequired = false;
    page().perform("openAccount", {});
    ASSERT_TRUE(flag(page().snapshot(), "account"));
    std::vector<std::pair<bool, bool>> seen;  // (sheet shown, sign-in required) at each redraw
    page().setOnChange([&] { seen.emplace_back(flag(page().snapshot(), "account"), *model->loginRequired); });
    page().perform("signOut", {});
    run();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), std::make_pair(false, false)) << "the sheet is gone before sign-in is required";
    EXPECT_TRUE(*model->loginRequired);
    EXPECT_EQ(*model->loginMessage, "已退出登录");
}

class QVSessionTest : public QVPagesTest {
protected:
    // logDays and bindingError are lambdas over the fixture's fields, so a later change to days or
    // binding is seen the next time the page asks for them.
    QVSessionPage& page() {
        if (!page_) {
            QVSessionPage::Dependencies deps;
            deps.model = model;
            deps.starter = starter;
            deps.overlay = fixture.overlay;
            deps.logDays = [this] { return days; };
            deps.bindingError = [this] { return binding; };
            page_ = std::make_unique<QVSessionPage>(std::move(deps));
        }
        return *page_;
    }
    std::shared_ptr<BroadcastStarter> starter = std::make_shared<BroadcastStarter>();
    // Listed newest first; the page's default day is the first entry.
    Strings days{"2026-12-14", "2026-12-13"};
    std::string binding;
    std::unique_ptr<QVSessionPage> page_;
};

// Record is enabled whenever a broadcast runs, whatever the open set holds; otherwise it is
// enabled only while "hh" is open. The status line and title follow the broadcasting flag alone.
// starter->trigger() counts the presses that reach the starter, so performing "record" raises it
// by one exactly when the control is enabled.
TEST_F(QVSessionTest, RecordIsEnabledWhileBroadcastingOrElseWhenHHIsOpen) {
    struct Case {
        bool broadcasting;
        PlatformSet open;
        bool enabled;
        std::string status, title;
    };
    const Case cases[] = {
        {false, {"hh"}, true, "HHPoker · 未开始录屏", "开始录屏"},
        {false, {"wpk", "ypk"}, false, "HHPoker · 未开始录屏", "开始录屏"},
        {false, {}, false, "HHPoker · 未开始录屏", "开始录屏"},
        {true, {}, true, "HHPoker · 正在录屏", "停止录屏"},
        {true, {"hh"}, true, "HHPoker · 正在录屏", "停止录屏"},
    };
    for (const auto& c : cases) {
        model->broadcasting = c.broadcasting;
        open(c.open);
        const auto before = starter->trigger();
        const ViewState state = page().snapshot();
        EXPECT_EQ(flag(state, "recordEnabled"), c.enabled) << c.broadcasting << " " << c.open.size();
        EXPECT_EQ(text(state, "statusLine"), c.status);
        EXPECT_EQ(text(state, "recordTitle"), c.title);
        page().perform("record", {});
        EXPECT_EQ(starter->trigger(), before + (c.enabled ? 1 : 0));
    }
}

// Early action and op speed leave the AI-level message alone; op-speed index 4 is the last of the
// five speeds, slow. An AI level given as the double 2.0 is taken as index 2, low, and clears the
// message, while index 7 lies outside the three levels, so it changes nothing and the message
// stays.
TEST_F(QVSessionTest, OnlyAnAILevelChangeClearsTheMessageFirst) {
    model->pineappleSettings = PineappleSettings{false, PineappleOpSpeed::mid, PineappleAiLevel::high};
    model->pineappleAiLevelMessage = "算力不足";
    page().perform("setEarlyAction", {true});
    page().perform("setOpSpeed", {std::int64_t{4}});
    EXPECT_EQ(*model->pineappleAiLevelMessage, "算力不足");
    EXPECT_EQ(*model->pineappleSettings,
              (PineappleSettings{true, PineappleOpSpeed::slow, PineappleAiLevel::high}));

    page().perform("setAiLevel", {2.0});
    EXPECT_EQ(*model->pineappleAiLevelMessage, "");
    EXPECT_EQ(*model->pineappleSettings, (PineappleSettings{true, PineappleOpSpeed::slow, PineappleAiLevel::low}));

    model->pineappleAiLevelMessage = "算力不足";
    page().perform("setAiLevel", {std::int64_t{7}});
    EXPECT_EQ(*model->pineappleAiLevelMessage, "算力不足") << "no level, no change";

    const ViewState state = page().snapshot();
    EXPECT_EQ(list(state, "opSpeedTitles"), (Strings{"快", "较快", "中", "较慢", "慢"}));
    EXPECT_EQ(list(state, "aiLevelTitles"), (Strings{"高", "中", "低"}));
    EXPECT_EQ(number(state, "opSpeedIndex"), 4);
    EXPECT_EQ(number(state, "aiLevelIndex"), 2);
    EXPECT_TRUE(flag(state, "earlyAction"));
}

// Submitting is allowed only when the report holds a non-blank character, yet the text is sent
// with its blanks intact. While the completion is outstanding, submit is disabled and shows its
// busy title. Finishing keeps the draft, shows the thank-you line and reads the day list again;
// because the chosen day is no longer listed, the choice moves to the first entry.
TEST_F(QVSessionTest, TheReportIsSentAsTypedAndStaysInTheField) {
    struct Case {
        std::string typed;
        bool enabled;
    };
    const Case cases[] = {{"", false}, {" \n\t ", false}, {"  卡住了 \n", true}};
    for (const auto& c : cases) {
        page().perform("setReport", {c.typed});
        EXPECT_EQ(flag(page().snapshot(), "submitEnabled"), c.enabled) << "[" << c.typed << "]";
    }
    EXPECT_EQ(text(page().snapshot(), "logDay"), "2026-12-14") << "the newest day is chosen";
    page().perform("chooseDay", {std::string("2026-12-13")});
    page().perform("submitReport", {});
    EXPECT_EQ(reports, Strings{"  卡住了 \n|2026-12-13"});
    run();
    const ViewState busy = page().snapshot();
    EXPECT_FALSE(flag(busy, "submitEnabled"));
    EXPECT_EQ(text(busy, "submitTitle"), "正在上报…");

    // The list is changed before the upload finishes, so the page must read it again when the
    // upload completes rather than keep its earlier copy.
    days = {"2026-12-15", "2026-12-14"};
    // An empty optional is the outcome the page shows as a success.
    finishReport(std::nullopt);
    run();
    const ViewState done = page().snapshot();
    EXPECT_EQ(text(done, "report"), "  卡住了 \n") << "the draft is not cleared";
    EXPECT_EQ(text(done, "reportMessage"), "已上报,感谢反馈");
    EXPECT_EQ(list(done, "logDays"), (Strings{"2026-12-15", "2026-12-14"})) << "the days are read again";
    EXPECT_EQ(text(done, "logDay"), "2026-12-15") << "a day no longer listed gives way to the newest";
}

// The title follows model->pipActive, but the toggle acts on the overlay's real window: with the
// window up it clears the wish even though the title offers to open, and with the window down it
// sets the wish even though the title offers to close.
TEST_F(QVSessionTest, TheOverlayToggleReadsTheWindowNotThePublishedFlag) {
    fixture.overlay->active = true;
    model->pipActive = false;
    EXPECT_EQ(text(page().snapshot(), "pipTitle"), "开启画中画悬浮条");
    fixture.overlay->wish = true;
    page().perform("togglePip", {});
    EXPECT_FALSE(fixture.overlay->wish) << "a window already up is closed";

    fixture.overlay->active = false;
    model->pipActive = true;
    EXPECT_EQ(text(page().snapshot(), "pipTitle"), "关闭画中画悬浮条");
    page().perform("togglePip", {});
    EXPECT_TRUE(fixture.overlay->wish);
}

// Nothing is shown until the model holds it. The binding error comes from the dependency lambda,
// while the receiver error and guidance come from the model; both are read at snapshot time
// without run().
TEST_F(QVSessionTest, SessionLinesShowOnlyWhatTheModelHolds) {
    ViewState state = page().snapshot();
    EXPECT_EQ(text(state, "bindingError"), "");
    EXPECT_EQ(text(state, "receiverError"), "");
    EXPECT_FALSE(flag(state, "showGuidance"));

    binding = "设备数已达上限";
    model->receiverError = "端口被占用";
    model->guidance = Guidance{"请调整牌桌", "把桌面放大"};
    state = page().snapshot();
    EXPECT_EQ(text(state, "bindingError"), "设备数已达上限");
    EXPECT_EQ(text(state, "receiverError"), "端口被占用");
    EXPECT_TRUE(flag(state, "showGuidance"));
    EXPECT_EQ(text(state, "guidanceTitle"), "请调整牌桌");
    EXPECT_EQ(text(state, "guidanceDetail"), "把桌面放大");
}

}  // namespace
}  // namespace tabloom
