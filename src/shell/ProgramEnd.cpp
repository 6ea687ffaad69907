#include "shell/ProgramEnd.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "core/DiagFile.h"
#include "core/DiagLog.h"
#include "platform/BroadcastLauncher.h"
#include "platform/Defaults.h"
#include "platform/EndWatchdog.h"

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

std::mutex goodbyeMutex;
std::function<void()> goodbyeWork;  // goodbyeMutex

void sayGoodbye() {
    std::lock_guard lock(goodbyeMutex);
    if (goodbyeWork) goodbyeWork();
}

// Runs `work` on a thread of its own until `deadline`: false when it has not
// finished by then (it is left running; the process ends without it). A disk
// that does not answer must not hold the exit.
bool finishedBy(Clock::time_point deadline, std::function<void()> work) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, work = std::move(work)] {
        work();
        std::lock_guard lock(shared->mutex);
        shared->finished = true;
        shared->done.notify_all();
    }).detach();
    std::unique_lock lock(shared->mutex);
    return shared->done.wait_until(lock, deadline, [&] { return shared->finished; });
}

[[noreturn]] void lastResort(plat::BroadcastLauncher& launcher) {
    const Step held = reached.load();
    std::fprintf(stderr, "tabloom did not end within %lld ms (held at %s) and ends now.\n",
                 static_cast<long long>(ordinaryBound.count()), heldBy(held));
    DiagLog("end").warning("退出未在 " + std::to_string(ordinaryBound.count()) + " ms 内完成(卡在" + heldByInLog(held) +
                           "),直接结束");
    // Asked long ago, or stuck beside a display that does not answer: killed now.
    launcher.endChildBy(Clock::now(), reapBound);
    const bool written = finishedBy(Clock::now() + lastSettingsBound + lastLogBound,
                                    [] { flushFiles(lastSettingsBound, lastLogBound); });
    if (!written) std::fprintf(stderr, "tabloom could not write its settings and day log in time.\n");
    std::fflush(nullptr);
    // The main thread may be stuck in the display: nothing else runs.
    ::_exit(endStatus.load());
}

}  // namespace

void reach(Step step) { reached.store(step); }

const char* heldBy(Step step) {
    switch (step) {
        case Step::eventLoop: return "the window's event loop: its display may not answer";
        case Step::goodbye: return "the goodbye to the gateway";
        case Step::windows: return "taking the windows down: the display may not answer";
        case Step::capture: return "the end of the capture process";
        case Step::files: return "writing the settings and the day log";
        case Step::exit: return "letting go of the display, which may not answer";
    }
    return "";
}

const char* heldByInLog(Step step) {
    switch (step) {
        case Step::eventLoop: return "窗口事件循环,显示可能无响应";
        case Step::goodbye: return "向网关告别";
        case Step::windows: return "关闭窗口,显示可能无响应";
        case Step::capture: return "录屏进程退出";
        case Step::files: return "写入设置与日志";
        case Step::exit: return "断开显示,显示可能无响应";
    }
    return "";
}

bool flushFiles(milliseconds settingsWait, milliseconds logWait) {
    const bool settings = plat::Defaults::standard()->flush(Clock::now() + settingsWait);
    const bool log = DiagFile::shared().flush(logWait);
    return settings && log;
}

void setStatus(int status) { endStatus.store(status); }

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
    // Never destroyed: it must still act while static destructors run.
    auto* watchdog = new plat::EndWatchdog(
        ordinaryBound, [launcher] { lastResort(*launcher); },
        [launcher] {
            sayGoodbye();
            // Asked as early as the goodbye: it has all the time until the last resort to end on its own.
            launcher->endChild();
        });
    plat::EndWatchdog::install(watchdog);
    started.store(watchdog);
    return *watchdog;
}

WatchUntilGone::~WatchUntilGone() {
    plat::EndWatchdog::install(nullptr);
    if (plat::EndWatchdog* watchdog = started.load()) watchdog->disarm();
}

}  // namespace tabloom::ProgramEnd
