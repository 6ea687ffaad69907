// How the end of a capture process the application started reaches what
// the user sees: the failure it publishes, the floating window's frame and
// the day log.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>

#include "session/AppModel.h"
#include "session/CaptureFailure.h"
#include "session/CaptureReason.h"
#include "session/ModelFixture.h"

namespace tabloom {
namespace {

using Access = AppModelTestAccess;
using End = plat::BroadcastLauncher::ChildEnd;

// CaptureFailure::of turns a child end and whether frames arrived into an optional failure. Asked
// ends with status 0, SIGTERM or SIGKILL give none; every other end fails. A start error always
// counts as not started, and otherwise framesArrived false gives the not-started kind (first field
// true) while true gives an interruption.
TEST(CaptureFailure, AnyEndButTheOneAskedForIsAFailureWithItsReason) {
    struct Case {
        const char* name;
        End end;
        bool framesArrived;
        std::optional<CaptureFailure> failure;
    };
    const std::string lacks = "cannot connect to X display \":172\"";
    const std::string noX = "无法连接桌面的 X 显示服务，读不到屏幕";
    const Case cases[] = {
        {"fails before its first frame, saying why", {.asked = false, .status = 2, .reason = lacks}, false,
         CaptureFailure{true, noX}},
        {"fails after frames, saying why",
         {.asked = false, .status = 1, .reason = "screen sharing was stopped from the desktop"}, true,
         CaptureFailure{false, "屏幕共享已在桌面上停止"}},
        {"asked, ends with status 0", {.asked = true, .status = 0}, true, std::nullopt},
        {"asked before its first frame, ends with status 0", {.asked = true, .status = 0}, false, std::nullopt},
        {"asked, goes by SIGTERM", {.asked = true, .signal = SIGTERM}, false, std::nullopt},
        {"asked at the program's end, killed", {.asked = true, .signal = SIGKILL}, true, std::nullopt},
        {"asked, but ends failing", {.asked = true, .status = 1, .reason = "poll failed (Tabloom.Broadcast #2)"}, true,
         CaptureFailure{false, "录屏程序内部出错"}},
        {"unasked, status 0, says nothing", {.asked = false, .status = 0}, true, CaptureFailure{false, "录屏进程自行结束"}},
        {"unasked, nonzero status, says nothing", {.asked = false, .status = 3}, false,
         CaptureFailure{true, "录屏进程退出(状态 3)"}},
        {"killed by someone else", {.asked = false, .signal = SIGKILL}, true,
         CaptureFailure{false, "录屏进程被信号 SIGKILL 结束"}},
        {"asked, crashed", {.asked = true, .signal = SIGSEGV}, true, CaptureFailure{false, "录屏进程被信号 SIGSEGV 结束"}},
        {"says a line not known here", {.asked = false, .status = 2, .reason = "something new went wrong"}, false,
         CaptureFailure{true, "录屏进程退出(状态 2)，原因见日志"}},
        {"a line not known here, then a signal", {.asked = false, .signal = SIGABRT, .reason = "assertion failed"}, true,
         CaptureFailure{false, "录屏进程被信号 SIGABRT 结束，原因见日志"}},
        {"never ran: not executable", {.startError = EACCES}, false,
         CaptureFailure{true, "录屏程序无法启动，它的程序文件不可运行，请重新安装本程序"}},
        {"never ran, though the last one brought frames", {.startError = ENOENT}, true,
         CaptureFailure{true, "录屏程序无法启动，找不到它的程序文件，请重新安装本程序"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CaptureFailure::of(c.end, c.framesArrived), c.failure);
    }
    // Unknown reasons never reach the user whatever their length; the status text with the see-log
    // suffix replaces them.
    EXPECT_EQ(CaptureFailure::of({.status = 2, .reason = std::string(1000, 'x')}, false)->reason,
              "录屏进程退出(状态 2)，原因见日志")
        << "a long line not known here is not shown either";
    // line() prefixes the reason by kind: first field true takes the not-started heading, false
    // the interrupted one.
    EXPECT_EQ((CaptureFailure{true, noX}).line(), "录屏未能开始：" + noX);
    EXPECT_EQ((CaptureFailure{false, noX}).line(), "录屏已中断：" + noX);
}

// Every line the capture process ends with, as its code writes them (after
// "tabloom_broadcast: "), and the words the user reads in its place.
TEST(CaptureReason, EveryLineTheCaptureProcessEndsWithHasChineseWords) {
    // Several inputs carry variable detail such as display numbers, sizes, formats or
    // parenthesized causes and still map to the same words, so matching tolerates that detail
    // rather than comparing whole lines.
    const std::pair<std::string, std::string> lines[] = {
        // The X11 screen.
        {"cannot connect to X display \":0.7\"", "无法连接桌面的 X 显示服务，读不到屏幕"},
        {"X display \":0\" has no screen 3", "X 显示服务上没有要录制的屏幕"},
        {"X screen depth 16 is not 32-bit BGRA", "屏幕的色彩格式不受支持(需要 24 或 32 位色)"},
        // The desktop portal and the user's choice.
        {"no session bus to reach the desktop portal (Cannot autolaunch D-Bus without X11 $DISPLAY)",
         "找不到桌面的会话总线，无法请求屏幕共享"},
        {"no desktop portal answers on the session bus", "桌面门户服务没有响应，无法请求屏幕共享"},
        {"the desktop portal offers no screen capture (ScreenCast)", "桌面门户服务不提供屏幕共享"},
        {"the recording was stopped before a screen was chosen", "选好要共享的屏幕之前，录屏已被停止"},
        {"the desktop portal went away while a screen was being chosen", "选择屏幕时桌面门户服务退出了"},
        {"the desktop portal refused screen sharing (SelectSources: GDBus.Error:org.freedesktop.DBus.Error.AccessDenied)",
         "桌面拒绝了屏幕共享"},
        {"the desktop portal refused screen sharing (Start)", "桌面拒绝了屏幕共享"},
        {"the screen-sharing choice was cancelled", "已取消选择要共享的屏幕"},
        {"the desktop portal made no screen-sharing session", "桌面门户服务没能建立屏幕共享"},
        {"the desktop portal shared no screen", "桌面没有共享任何屏幕"},
        {"the desktop's session bus went away", "桌面的会话总线断开了，屏幕共享随之结束"},
        // The screen's stream.
        {"PipeWire cannot be reached", "无法连接 PipeWire 屏幕流服务"},
        {"PipeWire cannot be reached (no loop: Too many open files)", "无法连接 PipeWire 屏幕流服务"},
        {"the connection to PipeWire was lost", "与 PipeWire 屏幕流服务的连接断开了"},
        {"screen sharing was stopped from the desktop", "屏幕共享已在桌面上停止"},
        {"the screen stream failed: no reason given", "屏幕流出错中断"},
        {"the desktop's screen share is gone", "桌面上的这个屏幕共享已不存在"},
        {"the screen share offers only NV21 at 1920x1080, which this program cannot read", "屏幕共享的画面格式本程序无法读取"},
        {"the screen share offers only video this program cannot read", "屏幕共享的画面格式本程序无法读取"},
        {"the screen share sent no picture within 5 s (BGRx at 640x480; buffers flagged corrupted)",
         "屏幕共享迟迟没有送来画面"},
        {"the screen share sends pictures of 16384x16384, too large to hold", "屏幕共享的画面太大，本程序无法容纳"},
        // The process itself.
        {"the application that started it has ended", "启动录屏的程序已经退出"},
        {"cannot block the lifecycle signals", "录屏程序内部出错"},
        {"cannot watch the lifecycle signals (Tabloom.Broadcast #1)", "录屏程序内部出错"},
        {"poll failed (Tabloom.Broadcast #2)", "录屏程序内部出错"},
        {"unknown option or missing value: --port", "录屏程序不认识本程序给它的启动参数，请重新安装本程序"},
        {"invalid --port 0", "录屏程序不认识本程序给它的启动参数，请重新安装本程序"},
        {"--fps is for the test sources; the screen is grabbed at its refresh rate",
         "录屏程序不认识本程序给它的启动参数，请重新安装本程序"},
        {"--source file needs --file PATH", "录屏程序不认识本程序给它的启动参数，请重新安装本程序"},
        {"invalid frame size 0x0", "录屏程序不认识本程序给它的启动参数，请重新安装本程序"},
        {"当前环境地址未配置，暂不支持登录和录屏。 (Tabloom.Environment #1)", "当前环境地址未配置，暂不支持登录和录屏"},
    };
    for (const auto& [line, words] : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(CaptureReason::wordsFor(line), words);
        // The words, never the English line, are what the screens read.
        EXPECT_EQ(CaptureReason::of({.asked = false, .status = 1, .reason = line}), words);
    }
    // A test source's file, named first: known by its kind of end alone.
    for (const std::string line : {"/tmp/frames.raw: No such file or directory", "/tmp/frames.raw: holds no whole 64x64 frame"}) {
        SCOPED_TRACE(line);
        // A line wordsFor does not know yields nullopt, and of falls back to the exit status with
        // the see-log suffix.
        EXPECT_EQ(CaptureReason::wordsFor(line), std::nullopt);
        EXPECT_EQ(CaptureReason::of({.status = 2, .reason = line}), "录屏进程退出(状态 2)，原因见日志");
    }
}

// startWords maps an exec errno to words; ENOENT and ENOTDIR share the missing-file text, and an
// unlisted errno such as E2BIG falls back to its number, 7.
TEST(CaptureReason, ACaptureProgramThatCannotStartSaysWhyInItsOwnWords) {
    const std::pair<int, std::string> starts[] = {
        {ENOENT, "录屏程序无法启动，找不到它的程序文件，请重新安装本程序"},
        {ENOTDIR, "录屏程序无法启动，找不到它的程序文件，请重新安装本程序"},
        {EACCES, "录屏程序无法启动，它的程序文件不可运行，请重新安装本程序"},
        {ENOEXEC, "录屏程序无法启动，它的程序文件已损坏，请重新安装本程序"},
        {ETXTBSY, "录屏程序无法启动，它正在被更新，请稍后再试"},
        {EMFILE, "录屏程序无法启动，系统资源不足，请稍后再试"},
        {E2BIG, "录屏程序无法启动(错误 7)"},
    };
    for (const auto& [error, words] : starts) {
        SCOPED_TRACE(error);
        EXPECT_EQ(CaptureReason::startWords(error), words);
    }
}

class CaptureEnd : public ::testing::Test, public test::ModelFixture {
protected:
    // Builds the model and drains its queued work in the constructor, so each test starts from the
    // settled waiting state.
    CaptureEnd() {
        makeModel();
        scheduler.runUntilIdle();
    }
    // Last frame the overlay received; valid only once at least one frame was shown.
    const HUDFrame& shown() const { return overlay->shown.back(); }
    // Searches every log line for the text as a substring, so anything around it in the line does
    // not matter.
    bool logged(const std::string& text) {
        for (const auto& line : logLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(CaptureEnd, AFailureShowsInTheFloatingWindowInPlaceOfTheWaitUntilTheNextStart) {
    AppModel& m = *model;
    const std::string said = "cannot connect to X display \":9\"";
    const std::string reason = "无法连接桌面的 X 显示服务，读不到屏幕";
    // The fixture's default token is valid, so the failure is not hidden behind the sign-in
    // prompt.
    ASSERT_FALSE(*m.loginRequired);

    // Ends before the link delivered a frame.
    m.captureStarted();
    // No frames arrived since captureStarted, so this end counts as a failure to start and is
    // shown with state out.
    m.captureEnded({.pid = 42, .asked = false, .status = 2, .reason = said});
    EXPECT_EQ(*m.captureFailure, (CaptureFailure{true, reason}));
    EXPECT_FALSE(*m.broadcasting);
    EXPECT_EQ(shown().text, "录屏未能开始");
    EXPECT_EQ(shown().detail, reason);
    EXPECT_EQ(shown().state, PipState::out) << "not the wait nor a first-use guide, which show while idle";
    EXPECT_EQ(*m.hud, shown());
    // The failure is also logged with the not-started heading that line() produces.
    EXPECT_TRUE(logged("录屏未能开始：" + reason));

    // The next start clears it, and the window waits again.
    m.captureStarted();
    EXPECT_EQ(*m.captureFailure, std::nullopt);
    EXPECT_EQ(shown().text, "等待开始录屏");

    // Ends once frames came: the broadcast went off with its link.
    Access::samplesAtCaptureStart(m) = -1;
    m.handleBroadcastChange(true);
    m.handleBroadcastChange(false);
    m.captureEnded({.pid = 43, .asked = false, .status = 1, .reason = "screen sharing was stopped from the desktop"});
    EXPECT_EQ(*m.captureFailure, (CaptureFailure{false, "屏幕共享已在桌面上停止"}));
    EXPECT_EQ(shown().text, "录屏已中断");

    // A broadcast that comes on clears it too.
    m.handleBroadcastChange(true);
    EXPECT_EQ(*m.captureFailure, std::nullopt);
    m.handleBroadcastChange(false);
    EXPECT_EQ(shown().text, "等待开始录屏");

    // An end that was asked for and went as asked leaves nothing.
    m.captureStarted();
    const auto frames = overlay->shown.size();
    // An asked end with status 0 publishes no failure and pushes no new frame.
    m.captureEnded({.pid = 44, .asked = true, .status = 0});
    EXPECT_EQ(*m.captureFailure, std::nullopt);
    EXPECT_EQ(overlay->shown.size(), frames);

    // A capture program that cannot start, after a capture that brought frames.
    m.captureEnded({.startError = EACCES});
    EXPECT_EQ(*m.captureFailure, (CaptureFailure{true, "录屏程序无法启动，它的程序文件不可运行，请重新安装本程序"}));
    EXPECT_EQ(shown().text, "录屏未能开始");
    EXPECT_EQ(shown().state, PipState::out);
}

// When signed out, the failure is still recorded, but the window keeps the sign-in prompt.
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
