/*
 * Tests the pure choices of root screen (readyGate, chooseRole and screenName) and RootPage, which
 * joins them to a published sign-in flag and a shared RootHooks. CountingActions logs each hook
 * call as a string. RootPageTest counts the page's change notifications and drains the scheduler
 * after each sign-in change, so the page has seen the new value before it is checked.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/base/ManualScheduler.h"
#include "platform/desktop/AppLifecycle.h"
#include "ui/common/ReadyGate.h"
#include "ui/common/RootHooks.h"
#include "ui/common/RootPage.h"
#include "ui/common/ScreenRole.h"

namespace tabloom {
namespace {

// The ready value must be exactly "YES", with case and blanks significant. Otherwise only a brand
// of exactly lowercase "zr" gets its own unavailable screen; any other brand, including "ZR", gets
// notConfigured.
TEST(ReadyGate, OnlyAnExactYesOpensTheRootAndOnlyZrGetsItsOwnScreen) {
    struct Case {
        const char* ready;
        const char* brand;
        GateScreen expected;
    };
    const Case cases[] = {
        {"YES", "", GateScreen::root},
        {"YES", "zr", GateScreen::root},
        {"yes", "", GateScreen::notConfigured},
        {" YES", "", GateScreen::notConfigured},
        {"YES ", "qv", GateScreen::notConfigured},
        {"", "", GateScreen::notConfigured},
        {"NO", "qv", GateScreen::notConfigured},
        {"NO", "mx", GateScreen::notConfigured},
        {"NO", "zr", GateScreen::zrUnavailable},
        {"yes", "zr", GateScreen::zrUnavailable},
        {"NO", "ZR", GateScreen::notConfigured},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readyGate(c.ready, c.brand), c.expected) << "ready '" << c.ready << "' brand '" << c.brand << "'";
    }
}

// Brand codes match only exact lowercase "qv" and "zr"; every other brand, case or padding goes to
// the default skin. Within each skin, loginRequired picks the login screen over the home screen.
TEST(ChooseRole, SignInStateAndExactBrandCodesPickOneOfSixScreens) {
    struct Case {
        bool loginRequired;
        const char* brand;
        ScreenRole expected;
        const char* screen;
    };
    const Case cases[] = {
        {true, "qv", ScreenRole::qvLogin, "QVLoginView"},
        {false, "qv", ScreenRole::qvHome, "QVHomeView"},
        {true, "zr", ScreenRole::zrLogin, "ZRLoginView"},
        {false, "zr", ScreenRole::zrHome, "ZRContentView"},
        {true, "mx", ScreenRole::defaultLogin, "LoginView"},
        {false, "mx", ScreenRole::defaultHome, "ContentView"},
        // An empty brand is "mx"; other spellings fall to the default skin.
        {true, "", ScreenRole::defaultLogin, "LoginView"},
        {false, "", ScreenRole::defaultHome, "ContentView"},
        {true, "QV", ScreenRole::defaultLogin, "LoginView"},
        {false, "Zr", ScreenRole::defaultHome, "ContentView"},
        {false, " zr", ScreenRole::defaultHome, "ContentView"},
        {false, "qv ", ScreenRole::defaultHome, "ContentView"},
        {true, "other", ScreenRole::defaultLogin, "LoginView"},
    };
    for (const auto& c : cases) {
        const ScreenRole role = chooseRole(c.loginRequired, c.brand);
        EXPECT_EQ(role, c.expected) << "brand '" << c.brand << "' loginRequired " << c.loginRequired;
        EXPECT_EQ(screenName(role), c.screen);
    }
}

// Throws if the snapshot has no "screen" entry or that entry is not a string.
std::string screenOf(const RootPage& page) { return std::get<std::string>(page.snapshot().at("screen")); }

struct CountingActions final : RootActions {
    void startOverlay() override { calls.push_back("start"); }
    void stopOverlay() override { calls.push_back("stop"); }
    void bootstrap() override { calls.push_back("bootstrap"); }
    // The notify flag is dropped here, so only the reason is logged.
    void endSession(const std::string& reason, bool) override { calls.push_back("end " + reason); }
    std::vector<std::string> calls;
};

// A root page over a published sign-in state, as the application makes it.
class RootPageTest : public ::testing::Test {
protected:
    std::unique_ptr<RootPage> makePage(const char* ready, const char* brand) {
        auto page = std::make_unique<RootPage>(ready, brand, loginRequired, hooks);
        page->setOnChange([this] { ++changes; });
        return page;
    }
    void setLoginRequired(bool required) {
        loginRequired.set(required);
        scheduler.runUntilIdle();
    }

    plat::ManualScheduler scheduler;
    // Starts with sign-in required, so a new page opens on a login screen.
    Published<bool> loginRequired{scheduler.makeQueue("tabloom.main"), true};
    plat::DrivenAppLifecycle lifecycle;
    std::shared_ptr<CountingActions> actions = std::make_shared<CountingActions>();
    // Shared so that every page made by makePage forwards to the same hooks.
    std::shared_ptr<RootHooks> hooks = std::make_shared<RootHooks>(loginRequired, lifecycle, actions);
    int changes = 0;
};

// Repeating false changes nothing, so changes counts only the two real screen switches: login to
// home, then home back to login.
TEST_F(RootPageTest, SigningInAndOutReplacesTheScreenAndTellsTheView) {
    const auto page = makePage("YES", "qv");
    EXPECT_EQ(screenOf(*page), "QVLoginView");

    setLoginRequired(false);
    EXPECT_EQ(screenOf(*page), "QVHomeView");
    setLoginRequired(false);
    setLoginRequired(true);
    EXPECT_EQ(screenOf(*page), "QVLoginView");
    EXPECT_EQ(changes, 2);
}

// Sign-in is settled and the log cleared before the page exists, so the logged calls come only
// from the two events the page forwards; hasPipSource turns true once the source has appeared.
TEST_F(RootPageTest, AReadyRootTellsItsHooksWhatCameOnScreen) {
    setLoginRequired(false);
    actions->calls.clear();
    const auto page = makePage("YES", "");
    page->perform("appeared", {});
    page->perform("pipSourceAppeared", {});
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"bootstrap", "start"}));
    EXPECT_EQ(page->snapshot().at("hasPipSource"), ViewValue(true));
}

// A build that is not ready keeps its gate screen whatever the sign-in state, sends no change
// notification, forwards no view events and has no hasPipSource entry; empty ready and brand
// values give the not-configured screen.
TEST_F(RootPageTest, AnUnreadyBuildKeepsItsScreenAndCallsNothing) {
    const auto page = makePage("NO", "zr");
    EXPECT_EQ(screenOf(*page), "ZRUnavailableView");
    setLoginRequired(false);
    EXPECT_EQ(screenOf(*page), "ZRUnavailableView");
    EXPECT_EQ(changes, 0);
    // The hooks themselves saw the sign-in; the page adds nothing.
    actions->calls.clear();
    page->perform("appeared", {});
    page->perform("pipSourceAppeared", {});
    EXPECT_TRUE(actions->calls.empty());
    EXPECT_FALSE(page->snapshot().count("hasPipSource"));
    EXPECT_EQ(screenOf(*makePage("", "")), "NotConfiguredView");
}

}  // namespace
}  // namespace tabloom
