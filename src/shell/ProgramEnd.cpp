#include "shell/ProgramEnd.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QEvent>
#include <QWindow>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "core/DiagFile.h"
#include "core/DiagLog.h"
#include "platform/desktop/CloseWatch.h"
#include "platform/desktop/DisplayAnswer.h"
#include "platform/files/Defaults.h"
#include "platform/net/ConnectionCount.h"
#include "platform/process/BlockedOn.h"
#include "platform/process/BroadcastLauncher.h"
#include "platform/process/EndWatchdog.h"
#include "platform/process/ThreadActivity.h"
#include "shell/Terminal.h"

namespace tabloom::ProgramEnd {
namespace {

using Clock = std::chrono::steady_clock;

// QCoreApplication::quit() on a signal makes the event loop return 0.
std::atomic<int> endStatus{0};
std::atomic<Step> reached{Step::eventLoop};
std::atomic<plat::EndWatchdog*> started{nullptr};
// Set once, before the end, on the main thread.
std::shared_ptr<plat::BroadcastLauncher> capture;
Clock::time_point captureAskedAt;
pid_t mainThread = 0;
plat::DisplayAnswer display;
int displayConnection = -1;
std::string displayName;

std::mutex goodbyeMutex;
std::function<void()> goodbyeWork;  // goodbyeMutex

void sayGoodbye() {
    std::lock_guard lock(goodbyeMutex);
    if (goodbyeWork) goodbyeWork();
}

// Work on a thread of its own, waited for until a deadline at most: a disk
// that does not answer must not hold the exit. Left running when it has not
// finished; the process ends without it.
class OnItsOwn {
public:
    explicit OnItsOwn(std::function<void()> work) : shared_(std::make_shared<Shared>()) {
        std::thread([shared = shared_, work = std::move(work)] {
            work();
            std::lock_guard lock(shared->mutex);
            shared->finished = true;
            shared->done.notify_all();
        }).detach();
    }
    bool finishedBy(Clock::time_point deadline) {
        std::unique_lock lock(shared_->mutex);
        return shared_->done.wait_until(lock, deadline, [&] { return shared_->finished; });
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    std::shared_ptr<Shared> shared_;
};

// The display as the watchdog heard it: silent, or as heard now.
plat::EndWatchdog::Heard displayAsHeard(const plat::EndWatchdog::Seen& seen) {
    if (seen.display.answered == false) return seen.display;
    plat::EndWatchdog* watchdog = started.load();
    return watchdog ? watchdog->ask() : plat::EndWatchdog::Heard{};
}

[[noreturn]] void lastResort(plat::BroadcastLauncher& launcher, const plat::EndWatchdog::Seen& seen) {
    const auto startedAt = Clock::now();
    // The settings are written while the capture is killed.
    OnItsOwn settings([] { plat::Defaults::standard()->flush(Clock::now() + lastSettingsBound); });
    // Asked long ago, or stuck beside a display that does not answer: killed now.
    launcher.endChildBy(Clock::now(), reapBound);
    // The goodbye started as the end was asked for; it keeps its turn
    // while the settings are written.
    while (plat::ConnectionCount::webSockets().count() > 0 && Clock::now() < startedAt + lastGoodbyeBound)
        std::this_thread::sleep_for(milliseconds(2));
    Finding finding = describe(seen, displayAsHeard(seen), displayName);
    if (!finding.terminal.empty()) Terminal::say(finding.terminal);
    if (const std::size_t dropped = Terminal::dropped())
        finding.log += "(终端未读取," + std::to_string(dropped) + " 行未写出)";
    DiagLog("end").warning(finding.log);
    const bool log = DiagFile::shared().flush(lastLogBound);
    if (!settings.finishedBy(startedAt + lastSettingsBound) || !log)
        Terminal::say("tabloom could not write its settings and day log in time.\n");
    // The main thread may be stuck in the display or in a write to the
    // terminal, holding the streams' locks: nothing else runs, no buffer is flushed.
    ::_exit(endStatus.load());
}

// The display's answer to the question open; broken when the program's own
// connection to it hung up or no server is left at its address.
std::optional<plat::DisplaySilence::Heard> askTheDisplay() {
    using Heard = plat::DisplaySilence::Heard;
    pollfd own{displayConnection, 0, 0};
    if (displayConnection >= 0 && ::poll(&own, 1, 0) == 1 && (own.revents & (POLLHUP | POLLERR))) return Heard::broken;
    const std::optional<bool> answered = display.answersWithin(milliseconds(0));
    if (display.gone()) return Heard::broken;
    if (!answered) return std::nullopt;
    return *answered ? Heard::answered : Heard::unanswered;
}

plat::EndProgress::Look lookAtTheEnd() {
    return {static_cast<int>(reached.load()), plat::activityOf(mainThread)};
}

class ArmOnClose final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) plat::EndWatchdog::armProcess();
        return false;
    }
};

}  // namespace

void reach(Step step) { reached.store(step); }

const char* heldBy(Step step) {
    switch (step) {
        case Step::eventLoop: return "the window's event loop";
        case Step::goodbye: return "the goodbye to the gateway";
        case Step::windows: return "taking the windows down";
        case Step::capture: return "the end of the capture process";
        case Step::files: return "writing the settings and the day log";
        case Step::exit: return "taking the application down";
    }
    return "";
}

const char* heldByInLog(Step step) {
    switch (step) {
        case Step::eventLoop: return "窗口事件循环";
        case Step::goodbye: return "向网关告别";
        case Step::windows: return "关闭窗口";
        case Step::capture: return "录屏进程退出";
        case Step::files: return "写入设置与日志";
        case Step::exit: return "关闭应用";
    }
    return "";
}

Finding describe(const plat::EndWatchdog::Seen& seen, const plat::EndWatchdog::Heard& heard, const std::string& display) {
    const auto step = static_cast<Step>(seen.step);
    // A display not found silent (it answered late, or the main thread was
    // found waiting on something else) blames nobody; the day log keeps what
    // was heard.
    const std::string doubt =
        heard.doubted ? "(X11 显示 " + std::to_string(heard.unansweredFor.count()) + " ms 未应答,未作判定)" : "";
    const bool displayStopped = heard.answered == false;
    if (seen.verdict == plat::EndProgress::Verdict::outOfTime && !displayStopped) {
        // Only slow: nothing went wrong that the terminal should hear of.
        return {"", "退出在 " + std::to_string(seen.sinceArmed.count()) + " ms 内仍在" + heldByInLog(step) +
                        "(机器繁忙),由看门狗完成" + doubt};
    }
    Finding finding;
    if (displayStopped) {
        const std::string still = std::to_string(std::max(seen.atStepFor, seen.stillFor).count());
        const std::string waited = std::to_string(heard.unansweredFor.count());
        finding = {"tabloom did not end: held at " + std::string(heldBy(step)) + " for " + still +
                       " ms; its X11 display \"" + display + "\" did not answer within " + waited + " ms",
                   "退出卡在" + std::string(heldByInLog(step)) + " " + still + " ms,X11 显示(" +
                       DiagLog::excerpt(display) + ")" + waited + " ms 内无响应"};
    } else {
        const std::string still = std::to_string(seen.stillFor.count());
        finding = {"tabloom did not end: held at " + std::string(heldBy(step)) + ", with no progress for " + still + " ms",
                   "退出卡在" + std::string(heldByInLog(step)) + "," + still + " ms 无进展" + doubt};
    }
    finding.terminal += ". It ends now.\n";
    finding.log += ",直接结束";
    return finding;
}

bool flushFiles(milliseconds settingsWait, milliseconds logWait) {
    const bool settings = plat::Defaults::standard()->flush(Clock::now() + settingsWait);
    const bool log = DiagFile::shared().flush(logWait);
    return settings && log;
}

void setStatus(int status) { endStatus.store(status); }

void watchDisplay(int connection, std::string name) {
    display = plat::DisplayAnswer(connection);
    displayConnection = connection;
    displayName = std::move(name);
}

void exitNow(int status) { ::_exit(status); }

void askCaptureToEnd() {
    captureAskedAt = Clock::now();
    if (capture) capture->endChild();
}

void waitForCapture() {
    if (capture) capture->endChildBy(captureAskedAt + captureBound, reapBound);
}

void setGoodbye(std::function<void()> goodbye) {
    std::lock_guard lock(goodbyeMutex);
    goodbyeWork = std::move(goodbye);
}

plat::EndWatchdog& startWatchdog(std::shared_ptr<plat::BroadcastLauncher> launcher) {
    capture = launcher;
    mainThread = static_cast<pid_t>(::syscall(SYS_gettid));
    // Never destroyed: it must still act while static destructors run.
    auto* watchdog = new plat::EndWatchdog(
        {.bounds = {.stillBound = stillBound, .outerBound = ordinaryBound},
         .look = lookAtTheEnd,
         .answers = askTheDisplay,
         .waitedOn = [] { return plat::threadBlockedOn(mainThread, displayConnection); },
         .display = {.silent = displaySilentBound, .reaskAfter = displayReaskAfter, .lateLook = lateLookAfter}},
        [launcher](const plat::EndWatchdog::Seen& seen) { lastResort(*launcher, seen); },
        [launcher] {
            sayGoodbye();
            // Asked as early as the goodbye: it has all the time until the last resort to end on its own.
            launcher->endChild();
        });
    plat::EndWatchdog::install(watchdog);
    started.store(watchdog);
    return *watchdog;
}

void watchClose(QWindow& window) {
    // As the X server delivers the close, whatever the main thread is doing;
    // and as the main thread sees it, where the server does not say.
    if (!displayName.empty())
        new plat::CloseWatch(displayName, static_cast<std::uint32_t>(window.winId()), plat::EndWatchdog::armProcess);
    window.installEventFilter(new ArmOnClose(&window));
}

WatchUntilGone::~WatchUntilGone() {
    plat::EndWatchdog::install(nullptr);
    if (plat::EndWatchdog* watchdog = started.load()) watchdog->disarm();
    // The ordinary end is done, its files written: what would run after it
    // (static destructors, the streams' buffers) is left out, unguarded.
    if (reached.load() == Step::exit) exitNow(endStatus.load());
}

}  // namespace tabloom::ProgramEnd
