// A device binding that answers after the broadcast stopped: the platform
// lock it held is lifted on the game page's platform card and on the home
// page, in both skins, though the binding itself is not published.
#include <gtest/gtest.h>

#include "app/SkinnedApp.h"
#include "session/AppModel.h"

namespace tabloom {
namespace {

using test::RunningApp;
using test::waitFor;

struct LockSkin {
    std::string brand;
    const test::SignInScreen& signIn;
    QString gameTile, gamePage, back, otherRow, cardLock, homeLock;
};

LockSkin skin(const std::string& brand) {
    if (brand == "zr")
        return {"zr", test::zrSignIn(), "zrGame_holdem", "zrGamePageView", "zrNavigationBack", "zrPlatformRow_aa",
                "zrPlatformLockNote", "zrLockNote"};
    return {"", test::defaultSignIn(), "gameTile_holdem", "gamePageView", "gameBack", "platformRow_aa",
            "platformLockNote", "homeLockNote"};
}

// The default card keeps the row enabled and turns its tap off; the ZR one disables the row.
bool choosable(const QQuickItem* row) {
    const QVariant tap = row->property("rowEnabled");
    return tap.isValid() ? tap.toBool() : row->isEnabled();
}

// The binding's answer comes late enough that the lock is seen first.
class PlatformLock : public test::SkinnedAppTest, public ::testing::WithParamInterface<const char*> {
protected:
    PlatformLock()
        : SkinnedAppTest(R"(["wpk","aa","jj"])",
                         R"({"/api/v1/user/bind_machine":[{"status":200,"body":{"code":0,"msg":"ok"},"delay_ms":1500}]})") {}
};

TEST_P(PlatformLock, ABindingEndingAfterTheBroadcastLiftsItEverywhere) {
    const LockSkin s = skin(GetParam());
    ASSERT_NO_FATAL_FAILURE(useBrand(s.brand));
    RunningApp app;
    ASSERT_NO_FATAL_FAILURE(enterGame(app, s.signIn, s.gameTile, s.gamePage));
    const auto model = app.model();
    ASSERT_TRUE(app.waitForItem(s.otherRow));

    // The capture process's edges, as the receiver reports them: on, then off before the binding answers.
    model->handleBroadcastChange(true);
    ASSERT_TRUE(model->bindingPlatform().has_value()) << "no binding started";
    model->handleBroadcastChange(false);
    EXPECT_TRUE(app.waitForItem(s.cardLock)) << "the binding did not lock the platform";
    EXPECT_FALSE(choosable(app.item(s.otherRow)));

    ASSERT_TRUE(waitFor([&] { return !model->bindingPlatform().has_value(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(model->canChangePlatform());
    EXPECT_TRUE(waitFor([&] { return app.item(s.cardLock) == nullptr; })) << "the card's lock note stayed";
    EXPECT_TRUE(waitFor([&] { return choosable(app.item(s.otherRow)); })) << "the other platform stayed locked";

    app.click(s.back);
    ASSERT_TRUE(app.waitForItem(s.gameTile));
    app.screenshot(QString::fromStdString((s.brand.empty() ? "default" : s.brand) + "-lock-lifted-home.png"));
    EXPECT_EQ(app.item(s.homeLock), nullptr) << "the home page's lock note stayed";
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

INSTANTIATE_TEST_SUITE_P(BothSkins, PlatformLock, ::testing::Values("", "zr"),
                         [](const auto& p) { return std::string(*p.param ? p.param : "default"); });

}  // namespace
}  // namespace tabloom
