// Renders the ZR game page, its example sheet and the account page with the
// real page models' snapshots of a model in chosen states, and writes each,
// drawn under Xvfb, as a PNG under build/<preset>/ui-screenshots.
#include "QmlGallery.h"
#include "session/ModelFixture.h"
#include "ui/zr/ZRAccountPage.h"
#include "ui/zr/ZRAdviceModelCard.h"
#include "ui/zr/ZRControlLook.h"
#include "ui/zr/ZRDisplayProfileExample.h"
#include "ui/zr/ZRGamePage.h"
#include "ui/zr/ZRPineappleSettingsCard.h"
#include "ui/zr/ZRPlatformCard.h"
#include "ui/zr/ZRRunStatusPage.h"
#include "ui/zr/ZRSquidSettingsCard.h"

namespace tabloom {
namespace {

using test::toMap;

// Inserts a comma before every third digit counting from the right: for 1234567 the string has 7
// digits, so a comma goes in at 4 ("1234,567") and then at 1 ("1,234,567"). The loop stops once
// the position is not above zero, so 123 gets no comma.
std::string commaGrouped(std::int64_t value) {
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

class ZRScreens : public test::QmlGallery {
protected:
    // The fixture is declared before the model, so it is built first and makeModel runs on a
    // finished fixture; swapping the two fields would break that.
    ZRScreens() : model(fixture.makeModel()) {
        // Sets the shared list of open platform keys before any page model reads it; gameValues
        // looks games up against this same list.
        GameCatalog::openPlatformKeys() = {"wpk", "aa", "ypk", "hh", "jj", "majsoul"};
        // Drains the fixture's scheduler so each test starts from a settled model.
        fixture.scheduler.runUntilIdle();
    }

    // The values of the cards and controls the game page holds.
    QVariantMap gameValues(const std::string& gameID) {
        ZRGamePage page({model, gameID, std::nullopt, fixture.main, nullptr});
        // The status and platform inputs are built by hand from the model's current fields, so a
        // test must set the model before calling this; while broadcasting, canChangePlatform is
        // false.
        ZRRunStatusInput status;
        status.run.recording = *model->broadcasting;
        status.run.pipActive = *model->pipActive;
        status.serverBase = "ws://127.0.0.1:9000";
        ZRPlatformCardInput platforms;
        // The lookup is dereferenced unchecked, so `gameID` must name a game open on these keys,
        // as holdem and pineapple do here.
        platforms.platforms = GameCatalog::openGameById(gameID, GameCatalog::openPlatformKeys())->platforms;
        platforms.platform = *model->platform;
        platforms.canChangePlatform = !*model->broadcasting;
        // Each entry pairs a name with a snapshot taken at this moment; the control looks get one
        // entry per variant and tone.
        return {{"ZRGamePage", toMap(page.snapshot())},
                {"ZRRunStatusPage", toMap(ZRRunStatusPage(status).snapshot())},
                {"ZRPlatformCardPage", toMap(ZRPlatformCardPage(platforms, nullptr).snapshot())},
                {"ZRAdviceModelCardPage",
                 toMap(ZRAdviceModelCardPage({AdviceModelSetting::vesko, AdviceModelSetting::vesko}, nullptr).snapshot())},
                {"ZRPineappleSettingsCardPage",
                 toMap(ZRPineappleSettingsCardPage({PineappleSettings{}, ""}, {}).snapshot())},
                {"ZRSquidSettingsCard",
                 toMap(ZRSquidSettingsCard({*model->platform, *model->squidManual, *model->aaSquid, *model->broadcasting,
                                            std::nullopt},
                                           {})
                           .snapshot())},
                {"ZRControlLook:primary", toMap(ZRControlLook("primary", std::nullopt).snapshot())},
                {"ZRControlLook:secondary", toMap(ZRControlLook("secondary", std::nullopt).snapshot())},
                {"ZRControlLook:secondary:info", toMap(ZRControlLook("secondary", ZRTone::info).snapshot())},
                {"ZRControlLook:secondary:error", toMap(ZRControlLook("secondary", ZRTone::error).snapshot())},
                {"ZRControlLook:field", toMap(ZRControlLook("field", std::nullopt).snapshot())}};
    }

    // The view `type` with `properties`, filling a window of the given size.
    void renderPage(const QString& name, const QVariantMap& values, const QString& type, const QString& properties,
                    int height = 860, int width = 430) {
        // With the defaults the root Item is 430 wide and 860 high and the view fills it.
        // arg(type, properties) fills %3 and %4 in one pass, so a percent sign inside the type is
        // not substituted again.
        renderDocument(name, values, QString(R"(import QtQuick
import Tabloom
Item {
    width: %1
    height: %2
    %3 { anchors.fill: parent; %4 }
}
)")
                                         .arg(width)
                                         .arg(height)
                                         .arg(type, properties));
    }

    test::ModelFixture fixture;
    std::shared_ptr<AppModel> model;
};

const QString gamePage = "ZRGamePageView";
QString gameArguments(const char* gameID) {
    // A newline separates the two properties, so they can follow the `anchors.fill: parent;`
    // inside the view's braces.
    return QString("gameID: \"%1\"\n starter: PageModel { name: \"BroadcastStarter\" }").arg(gameID);
}

// Renders a window 1900 high so the whole page fits, then one at the default 430 by 860.
TEST_F(ZRScreens, GamePageOfAHoldemPlatformWithItsGuide) {
    model->platform = "wpk";
    model->pipActive = true;
    renderPage("zr-game-wpk", gameValues("holdem"), gamePage, gameArguments("holdem"), 1900);
    renderPage("zr-game-wpk-screen", gameValues("holdem"), gamePage, gameArguments("holdem"));
}

// Broadcasting sets recording in the status input and turns canChangePlatform off.
TEST_F(ZRScreens, GamePageOfAPineapplePlatformWhileRecording) {
    model->platform = "ypk";
    model->broadcasting = true;
    model->pipActive = true;
    renderPage("zr-game-ypk-recording", gameValues("pineapple"), gamePage, gameArguments("pineapple"), 1500);
}

TEST_F(ZRScreens, GamePageBarInANarrowWindow) {
    model->platform = "aa";
    // The size is given height first: 700 high and 300 wide.
    renderPage("zr-game-aa-narrow", gameValues("holdem"), gamePage, gameArguments("holdem"), 700, 300);
}

TEST_F(ZRScreens, ExampleSheets) {
    for (const std::string platform : {"wpk", "aa"}) {
        const QVariantMap values{
            {"ZRDisplayProfileExampleSheet", toMap(ZRDisplayProfileExampleSheet(platform).snapshot())}};
        // Each platform gets its own file, such as zr-example-wpk.
        renderPage(QString::fromStdString("zr-example-" + platform), values, "ZRDisplayProfileExampleSheet",
                   QString("platform: \"%1\"").arg(QString::fromStdString(platform)));
    }
}

TEST_F(ZRScreens, AccountPage) {
    model->accountName = "player@example.com";
    model->gasKnown = true;
    model->gas = 1234567;
    model->loginExpiry = AppModel::Date(std::chrono::seconds(1'900'000'000));
    // The snapshots sit in a lambda so they are taken again after the model changes below; it is
    // called once per render.
    const auto values = [&] {
        // commaGrouped maps 1234567 to "1,234,567".
        ZRAccountPage page({model, fixture.main, commaGrouped});
        return QVariantMap{{"ZRAccountPage", toMap(page.snapshot())},
                           {"ZRControlLook:secondary:error", toMap(ZRControlLook("secondary", ZRTone::error).snapshot())},
                           {"ZRControlLook:secondary:warning", toMap(ZRControlLook("secondary", ZRTone::warning).snapshot())}};
    };
    // The account view takes no properties, so the property text is empty.
    renderPage("zr-account", values(), "ZRAccountView", "");

    // The second state has no account name, unknown gas and a failed profile refresh.
    model->accountName = "";
    model->gasKnown = false;
    model->profileRefreshFailed = true;
    // Twenty minutes left on the model's clock.
    model->loginExpiry = AppModel::Date(std::chrono::milliseconds(fixture.scheduler.clock().wallMs() + 20 * 60'000));
    model->expiringSoon = true;
    model->broadcasting = true;
    // values() runs again here so the render shows the changed model.
    renderPage("zr-account-unknown", values(), "ZRAccountView", "");
}

}  // namespace
}  // namespace tabloom
