#include <gtest/gtest.h>

#include "ui/common/ReadyGate.h"
#include "ui/common/RootPage.h"
#include "ui/common/ScreenRole.h"

namespace tabloom {
namespace {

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

std::string screenOf(const RootPage& page) { return std::get<std::string>(page.snapshot().at("screen")); }

TEST(RootPage, SigningInAndOutReplacesTheScreenAndTellsTheView) {
    RootPage page("YES", "qv", true);
    int changes = 0;
    page.setOnChange([&] { ++changes; });
    EXPECT_EQ(screenOf(page), "QVLoginView");

    page.setLoginRequired(false);
    EXPECT_EQ(screenOf(page), "QVHomeView");
    page.setLoginRequired(false);
    page.setLoginRequired(true);
    EXPECT_EQ(screenOf(page), "QVLoginView");
    EXPECT_EQ(changes, 2);
}

TEST(RootPage, AnUnreadyBuildKeepsItsScreenWhateverTheSignInState) {
    RootPage page("NO", "zr", true);
    int changes = 0;
    page.setOnChange([&] { ++changes; });
    EXPECT_EQ(screenOf(page), "ZRUnavailableView");
    page.setLoginRequired(false);
    EXPECT_EQ(screenOf(page), "ZRUnavailableView");
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(screenOf(RootPage("", "", false)), "NotConfiguredView");
}

}  // namespace
}  // namespace tabloom
