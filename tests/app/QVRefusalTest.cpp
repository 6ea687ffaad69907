// A QV user whose build cannot start a session on the chosen platform: the
// refusal frame stays up while the broadcast runs, in the real window.
#include <gtest/gtest.h>

#include "app/SkinnedApp.h"
#include "session/AppModel.h"

namespace tabloom {
namespace {

using test::RunningApp;
using test::waitFor;

// "hh" is not open, so the platform is another one.
class QVRefusal : public test::SkinnedAppTest {
protected:
    QVRefusal() : SkinnedAppTest(R"(["wpk","aa"])") {}
};

TEST_F(QVRefusal, TheFrameStaysWhileTheBroadcastRuns) {
    ASSERT_NO_FATAL_FAILURE(useBrand("qv"));
    RunningApp app;
    ASSERT_TRUE(app.isActive());
    ASSERT_NO_FATAL_FAILURE(test::signIn(app, account_, "player@example.com", test::qvSignIn()));
    const auto model = app.model();
    ASSERT_TRUE(waitFor([&] { return model->openPlatforms->contains("wpk"); }));
    ASSERT_NE(*model->platform, "hh");

    model->handleBroadcastChange(true);
    EXPECT_EQ(model->hud->text, "HHPoker 暂未开放");
    // Whatever the edge queued has run and been drawn.
    app.screenshot("qv-refusal.png");
    EXPECT_EQ(model->hud->text, "HHPoker 暂未开放");
    EXPECT_FALSE(model->sessionID->has_value());

    model->handleBroadcastChange(false);
    EXPECT_EQ(model->hud->text, "等待开始录屏");
    EXPECT_TRUE(app.qmlWarnings().isEmpty()) << warningsOf(app);
}

}  // namespace
}  // namespace tabloom
