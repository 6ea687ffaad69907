// What the watchdog says of an end it takes over: a stuck end is named with
// its step and how long it stood, the display only where it did not answer,
// and an end that was only slow is finished without a word on the terminal.
#include <gtest/gtest.h>

#include <string>

#include "shell/ProgramEnd.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using plat::EndProgress;

// Builds what the watchdog saw for a given verdict and step, with fixed durations that the
// expected lines quote: 705 ms without progress, 910 ms at the step, 1352 ms since arming.
plat::EndWatchdog::Seen seen(EndProgress::Verdict verdict, ProgramEnd::Step step) {
    plat::EndWatchdog::Seen what;
    what.verdict = verdict;
    what.step = static_cast<int>(step);
    // The three durations differ so each expected line shows which one was chosen: a stuck write
    // quotes 705, a held event loop 910, and an end that was only slow 1352.
    what.stillFor = 705ms;
    what.atStepFor = 910ms;
    what.sinceArmed = 1352ms;
    return what;
}

TEST(EndFinding, EachEndTheWatchdogTakesOverIsSaidAsItWasSeen) {
    using enum EndProgress::Verdict;
    const plat::EndWatchdog::Heard answering{.answered = true};
    const plat::EndWatchdog::Heard silent{.answered = false, .unansweredFor = 100ms};
    // A doubted display is not taken as silent: with outOfTime it still leaves the terminal empty,
    // and its 340 ms shows only in the log, marked as not judged.
    const plat::EndWatchdog::Heard doubted{.doubted = true, .unansweredFor = 340ms};
    using Step = ProgramEnd::Step;
    // Each row pairs a verdict and step with what the display did, and gives the exact terminal
    // and log lines; an empty terminal line means nothing is printed.
    const struct {
        const char* name;
        plat::EndWatchdog::Seen seen;
        plat::EndWatchdog::Heard heard;
        std::string terminal;
        std::string log;
    } cases[] = {
        {"asleep in a write, the display answering", seen(stuck, Step::files), answering,
         "tabloom did not end: held at writing the settings and the day log, with no progress for 705 ms. It ends now.\n",
         "退出卡在写入设置与日志,705 ms 无进展,直接结束"},
        {"beside a display that does not answer", seen(stuck, Step::eventLoop), silent,
         "tabloom did not end: held at the window's event loop for 910 ms; its X11 display \":7\" did not answer "
         "within 100 ms. It ends now.\n",
         "退出卡在窗口事件循环 910 ms,X11 显示(:7)100 ms 内无响应,直接结束"},
        {"out of time beside a display that does not answer", seen(outOfTime, Step::eventLoop), silent,
         "tabloom did not end: held at the window's event loop for 910 ms; its X11 display \":7\" did not answer "
         "within 100 ms. It ends now.\n",
         "退出卡在窗口事件循环 910 ms,X11 显示(:7)100 ms 内无响应,直接结束"},
        {"only slow, on a busy machine", seen(outOfTime, Step::eventLoop), answering, "",
         "退出在 1352 ms 内仍在窗口事件循环(机器繁忙),由看门狗完成"},
        {"only slow, the display unanswered for less than its bound", seen(outOfTime, Step::eventLoop), doubted, "",
         "退出在 1352 ms 内仍在窗口事件循环(机器繁忙),由看门狗完成(X11 显示 340 ms 未应答,未作判定)"},
        {"asleep in a write, the display not found silent", seen(stuck, Step::files), doubted,
         "tabloom did not end: held at writing the settings and the day log, with no progress for 705 ms. It ends now.\n",
         "退出卡在写入设置与日志,705 ms 无进展(X11 显示 340 ms 未应答,未作判定),直接结束"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ":7" is the display name that the silent rows quote. With a silent display, outOfTime
        // gives the same lines as stuck.
        const ProgramEnd::Finding finding = ProgramEnd::describe(c.seen, c.heard, ":7");
        EXPECT_EQ(finding.terminal, c.terminal);
        EXPECT_EQ(finding.log, c.log);
    }
}

}  // namespace
}  // namespace tabloom
