// How the end of a capture process the application started reaches what
// the user sees: the failure it publishes, the floating window's frame and
// the day log.
#include <gtest/gtest.h>

#include <signal.h>

#include "session/AppModel.h"
#include "session/CaptureFailure.h"
#include "session/ModelFixture.h"

namespace tabloom {
namespace {

using Access = AppModelTestAccess;
using End = plat::BroadcastLauncher::ChildEnd;

TEST(CaptureFailure, AnyEndButTheOneAskedForIsAFailureWithItsReason) {
    struct Case {
        const char* name;
        End end;
        bool framesArrived;
        std::optional<CaptureFailure> failure;
    };
    const std::string lacks = "X display \":172\" lacks the MIT-SHM extension";
    const Case cases[] = {
        {"fails before its first frame, saying why", {.asked = false, .status = 2, .reason = lacks}, false,
         CaptureFailure{true, lacks}},
        {"fails after frames, saying why", {.asked = false, .status = 1, .reason = "the screen-sharing stream ended"}, true,
         CaptureFailure{false, "the screen-sharing stream ended"}},
        {"asked, ends with status 0", {.asked = true, .status = 0}, true, std::nullopt},
        {"asked before its first frame, ends with status 0", {.asked = true, .status = 0}, false, std::nullopt},
        {"asked, goes by SIGTERM", {.asked = true, .signal = SIGTERM}, false, std::nullopt},
        {"asked at the program's end, killed", {.asked = true, .signal = SIGKILL}, true, std::nullopt},
        {"asked, but ends failing", {.asked = true, .status = 1, .reason = "cannot encode"}, true,
         CaptureFailure{false, "cannot encode"}},
        {"unasked, status 0, says nothing", {.asked = false, .status = 0}, true, CaptureFailure{false, "录屏进程自行结束"}},
        {"unasked, nonzero status, says nothing", {.asked = false, .status = 3}, false,
         CaptureFailure{true, "录屏进程退出(状态 3)"}},
        {"killed by someone else", {.asked = false, .signal = SIGKILL}, true,
         CaptureFailure{false, "录屏进程被信号 SIGKILL 结束"}},
        {"asked, crashed", {.asked = true, .signal = SIGSEGV}, true, CaptureFailure{false, "录屏进程被信号 SIGSEGV 结束"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CaptureFailure::of(c.end, c.framesArrived), c.failure);
    }
    EXPECT_EQ(CaptureFailure::of({.status = 2, .reason = std::string(1000, 'x')}, false)->reason, std::string(255, 'x') + "…")
        << "cut to a line where it is kept for the screens";
    EXPECT_EQ((CaptureFailure{true, lacks}).line(), "录屏未能开始：" + lacks);
    EXPECT_EQ((CaptureFailure{false, lacks}).line(), "录屏已中断：" + lacks);
}

class CaptureEnd : public ::testing::Test, public test::ModelFixture {
protected:
    CaptureEnd() {
        makeModel();
        scheduler.runUntilIdle();
    }
    const HUDFrame& shown() const { return overlay->shown.back(); }
    bool logged(const std::string& text) {
        for (const auto& line : logLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(CaptureEnd, AFailureShowsInTheFloatingWindowInPlaceOfTheWaitUntilTheNextStart) {
    AppModel& m = *model;
    const std::string reason = "X display \":9\" cannot be opened";
    ASSERT_FALSE(*m.loginRequired);

    // Ends before the link delivered a frame.
    m.captureStarted();
    m.captureEnded({.pid = 42, .asked = false, .status = 2, .reason = reason});
    EXPECT_EQ(*m.captureFailure, (CaptureFailure{true, reason}));
    EXPECT_FALSE(*m.broadcasting);
    EXPECT_EQ(shown().text, "录屏未能开始");
    EXPECT_EQ(shown().detail, reason);
    EXPECT_EQ(shown().state, PipState::out) << "not the wait nor a first-use guide, which show while idle";
    EXPECT_EQ(*m.hud, shown());
    EXPECT_TRUE(logged("录屏未能开始：" + reason));

    // The next start clears it, and the window waits again.
    m.captureStarted();
    EXPECT_EQ(*m.captureFailure, std::nullopt);
    EXPECT_EQ(shown().text, "等待开始录屏");

    // Ends once frames came: the broadcast went off with its link.
    Access::samplesAtCaptureStart(m) = -1;
    m.handleBroadcastChange(true);
    m.handleBroadcastChange(false);
    m.captureEnded({.pid = 43, .asked = false, .status = 1, .reason = "the screen-sharing stream ended"});
    EXPECT_EQ(*m.captureFailure, (CaptureFailure{false, "the screen-sharing stream ended"}));
    EXPECT_EQ(shown().text, "录屏已中断");

    // A broadcast that comes on clears it too.
    m.handleBroadcastChange(true);
    EXPECT_EQ(*m.captureFailure, std::nullopt);
    m.handleBroadcastChange(false);
    EXPECT_EQ(shown().text, "等待开始录屏");

    // An end that was asked for and went as asked leaves nothing.
    m.captureStarted();
    const auto frames = overlay->shown.size();
    m.captureEnded({.pid = 44, .asked = true, .status = 0});
    EXPECT_EQ(*m.captureFailure, std::nullopt);
    EXPECT_EQ(overlay->shown.size(), frames);
}

TEST_F(CaptureEnd, SignedOutTheSignInStillComesFirstInTheWindow) {
    AppModel& m = *model;
    m.requireLogin("已退出登录");
    m.captureStarted();
    m.captureEnded({.pid = 42, .asked = false, .status = 2, .reason = "no display"});
    EXPECT_TRUE(m.captureFailure->has_value());
    EXPECT_EQ(shown().text, "请先登录");
}

}  // namespace
}  // namespace tabloom
