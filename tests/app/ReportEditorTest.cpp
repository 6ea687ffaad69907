// The default skin's problem report in the real window: the draft typed on
// the home page shows in the game page's editor, which uploads it, and a
// successful upload empties the editor on both pages.
#include <gtest/gtest.h>

#include "app/SkinnedApp.h"
#include "session/AppModel.h"

namespace tabloom {
namespace {

using test::RunningApp;
using test::waitFor;

class ReportEditor : public test::SkinnedAppTest {};

TEST_F(ReportEditor, ShowsTheSharedDraftAndEmptiesAfterAnUpload) {
    const QString draft = "no advice after the flop";
    ASSERT_NO_FATAL_FAILURE(useBrand(""));
    RunningApp app;
    ASSERT_TRUE(app.isActive());
    ASSERT_NO_FATAL_FAILURE(test::signIn(app, account_, "player@example.com"));
    ASSERT_TRUE(app.waitForItem("logDescription"));
    app.type("logDescription", draft);
    EXPECT_TRUE(waitFor([&] { return app.item("logSubmit")->isEnabled(); }));

    app.click("gameTile_holdem");
    ASSERT_TRUE(app.waitForItem("gamePageView"));
    ASSERT_TRUE(app.waitForItem("logDescription"));
    EXPECT_TRUE(waitFor([&] { return app.text("logDescription") == draft; }))
        << "the game page's editor shows \"" << app.text("logDescription").toStdString() << "\"";
    app.screenshot("report-draft-on-game-page.png");

    ASSERT_TRUE(waitFor([&] { return app.item("logSubmit")->isEnabled(); }));
    app.click("logSubmit");
    ASSERT_TRUE(waitFor([&] { return *app.model()->logReportOK; }, std::chrono::seconds(30)))
        << *app.model()->logReportMessage;
    EXPECT_TRUE(waitFor([&] { return app.text("logDescription").isEmpty(); }))
        << "the editor kept \"" << app.text("logDescription").toStdString() << "\"";
    EXPECT_FALSE(app.item("logSubmit")->isEnabled());

    app.click("gameBack");
    ASSERT_TRUE(waitFor([&] { return app.item("gamePageView") == nullptr; }));
    ASSERT_TRUE(app.waitForItem("logDescription"));
    EXPECT_TRUE(app.text("logDescription").isEmpty());
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

}  // namespace
}  // namespace tabloom
