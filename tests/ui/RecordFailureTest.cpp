// Every skin's recording row over the same model: a capture process that
// failed is named under the record control, which offers to start again.
#include <gtest/gtest.h>

#include <functional>

#include "session/ModelFixture.h"
#include "ui/ViewStateAccess.h"
#include "ui/common/BroadcastStarter.h"
#include "ui/default/GamePage.h"
#include "ui/default/HomePage.h"
#include "ui/qv/QVSessionPage.h"
#include "ui/zr/ZRGamePage.h"
#include "ui/zr/ZRHomePage.h"

// A namespace of its own: the folder's tests are compiled as one unit.
namespace tabloom::recordfailuretest {
namespace {

using test::readText;

// A page, and the key of its record control's label.
struct RecordRow {
    // Held as the common PageModel so every skin goes through the same loop.
    std::shared_ptr<PageModel> page;
    // The label key differs by skin: the zr game page, for example, names its control actionText.
    std::string labelKey;
};

class RecordFailure : public ::testing::Test {
protected:
    // The model is made in the initialiser list; the scheduler is drained before and after the
    // platform state is set, so the pages built later by rows() start from settled state.
    RecordFailure() : model(fixture.makeModel()) {
        fixture.scheduler.runUntilIdle();
        GameCatalog::openPlatformKeys() = {"wpk", "hh"};
        // Copies the catalog set just assigned, so the catalog and the model agree.
        model->openPlatforms = GameCatalog::openPlatformKeys();
        model->platform = "wpk";
        model->lastGameID = "holdem";
        fixture.scheduler.runUntilIdle();
    }

    // Each call builds fresh pages, all over the one model; every page except the zr game page is
    // also handed the shared starter.
    std::vector<std::pair<std::string, RecordRow>> rows() {
        std::vector<std::pair<std::string, RecordRow>> made;
        HomePage::Dependencies home;
        home.model = model;
        home.starter = starter;
        home.mainQueue = fixture.main;
        made.push_back({"default home", {std::make_shared<HomePage>(std::move(home)), "recordLabel"}});
        made.push_back({"default game",
                        {std::make_shared<GamePage>(GamePage::Dependencies{model, starter, fixture.overlay, "holdem",
                                                                           "test", "码上 Tabloom"}),
                         "recordLabel"}});
        QVSessionPage::Dependencies qv;
        qv.model = model;
        qv.starter = starter;
        qv.overlay = fixture.overlay;
        made.push_back({"qv session", {std::make_shared<QVSessionPage>(std::move(qv)), "recordTitle"}});
        ZRHomePage::Dependencies zrHome;
        zrHome.model = model;
        zrHome.starter = starter;
        zrHome.mainQueue = fixture.main;
        // Numbers are formatted as plain decimals so nothing in the labels depends on locale.
        zrHome.numberText = [](std::int64_t value) { return std::to_string(value); };
        made.push_back({"zr home", {std::make_shared<ZRHomePage>(std::move(zrHome)), "recordTitle"}});
        ZRGamePage::Dependencies zrGame;
        zrGame.model = model;
        zrGame.gameID = "holdem";
        zrGame.mainQueue = fixture.main;
        made.push_back({"zr game", {std::make_shared<ZRGamePage>(std::move(zrGame)), "actionText"}});
        return made;
    }

    test::ModelFixture fixture;
    std::shared_ptr<AppModel> model;
    std::shared_ptr<BroadcastStarter> starter = std::make_shared<BroadcastStarter>();
};

// In the cases, no failure gives an empty line; a failure before the first frame and one after
// frames each get their own prefix before the same reason; while a broadcast runs the line stays
// empty and the control offers to stop instead of start.
TEST_F(RecordFailure, EverySkinsRecordingRowNamesTheFailureAndOffersToStartAgain) {
    const std::string reason = "无法连接桌面的 X 显示服务，读不到屏幕";
    struct Case {
        const char* name;
        std::optional<CaptureFailure> failure;
        bool broadcasting;
        std::string line;
        bool starts;  // the control offers to start
    };
    const Case cases[] = {
        {"none", std::nullopt, false, "", true},
        {"before its first frame", CaptureFailure{true, reason}, false, "录屏未能开始：" + reason, true},
        {"after frames", CaptureFailure{false, reason}, false, "录屏已中断：" + reason, true},
        {"a broadcast runs meanwhile", CaptureFailure{true, reason}, true, "", false},
    };
    for (auto& [skin, row] : rows()) {
        int changes = 0;
        // The counter is attached once per page and reset for each case, so every change of the
        // model must produce at least one notification of its own after the drain.
        row.page->setOnChange([&] { ++changes; });
        for (const Case& c : cases) {
            SCOPED_TRACE(skin + ": " + c.name);
            model->captureFailure = c.failure;
            model->broadcasting = c.broadcasting;
            changes = 0;
            fixture.scheduler.runUntilIdle();
            EXPECT_GT(changes, 0) << "the page follows the model";
            const ViewState state = row.page->snapshot();
            EXPECT_EQ(readText(state, "recordFailure"), c.line);
            const std::string label = readText(state, row.labelKey);
            // The label offers to start exactly when it contains 开始, so this compares that
            // containment against the case's expectation.
            EXPECT_EQ(label.find("开始") != std::string::npos, c.starts) << label;
        }
    }
}

}  // namespace
}  // namespace tabloom::recordfailuretest
