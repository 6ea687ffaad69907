#include "shell/ProgramEnd.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "core/DiagFile.h"
#include "core/DiagLog.h"
#include "platform/BroadcastLauncher.h"
#include "platform/Defaults.h"
#include "platform/EndWatchdog.h"

namespace tabloom::ProgramEnd {
namespace {

// QCoreApplication::quit() on a signal makes the event loop return 0.
std::atomic<int> endStatus{0};
std::atomic<plat::EndWatchdog*> started{nullptr};
// Set once, before the end, on the main thread.
std::shared_ptr<plat::BroadcastLauncher> capture;
std::chrono::steady_clock::time_point captureAskedAt;

}  // namespace

void flushFiles(std::chrono::milliseconds logWait) {
    plat::Defaults::standard()->flush();
    DiagFile::shared().flush(logWait);
}

void setStatus(int status) { endStatus.store(status); }

void askCaptureToEnd() {
    captureAskedAt = std::chrono::steady_clock::now();
    if (capture) capture->endChild();
}

void waitForCapture() {
    if (capture) capture->endChildBy(captureAskedAt + captureBound);
}

plat::EndWatchdog& startWatchdog(std::shared_ptr<plat::BroadcastLauncher> launcher) {
    capture = launcher;
    // Never destroyed: it must still act while static destructors run.
    auto* watchdog = new plat::EndWatchdog(ordinaryBound, [launcher = std::move(launcher)] {
        std::fprintf(stderr, "tabloom did not end within %lld ms (its display may not answer) and ends now.\n",
                     static_cast<long long>(ordinaryBound.count()));
        DiagLog("end").warning("退出未在 " + std::to_string(ordinaryBound.count()) + " ms 内完成(显示可能无响应),直接结束");
        launcher->endChildBy(std::chrono::steady_clock::now() + lastCaptureBound);
        flushFiles(lastLogWait);
        std::fflush(nullptr);
        // The main thread may be stuck in the display: nothing else runs.
        ::_exit(endStatus.load());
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
