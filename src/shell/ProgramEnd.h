#pragma once

#include <chrono>
#include <memory>

#include "core/DiagFile.h"

namespace tabloom {

namespace plat {
class BroadcastLauncher;
class EndWatchdog;
}  // namespace plat

// The end of the program in time, whatever its display does.
namespace ProgramEnd {

// What the capture process is given to end, from the moment it is asked,
// before it is killed.
inline constexpr std::chrono::milliseconds captureBound{800};
// What the ordinary end is given, from the signal asking for it or from its
// start, before the watchdog ends the process without it.
inline constexpr std::chrono::milliseconds ordinaryBound{1000};
// What the watchdog gives the capture process and the log once it acts.
inline constexpr std::chrono::milliseconds lastCaptureBound{200};
inline constexpr std::chrono::milliseconds lastLogWait{200};

// Settings are written behind, lines are queued: both reach the disk before
// the process ends; a log thread that is stuck holds it no longer than `logWait`.
void flushFiles(std::chrono::milliseconds logWait = DiagFile::flushWait);

// The status the process ends with when the watchdog ends it: that of the
// event loop once it has returned; before, that of an end by signal.
void setStatus(int status);

// Asks the capture process to end, without waiting for it.
void askCaptureToEnd();
// Until the capture process has ended: killed when it has not, `captureBound`
// after it was asked.
void waitForCapture();

// Starts the process's watchdog, armed by the end signals: past
// `ordinaryBound` it ends the capture, writes the settings and the log and
// ends the process. It and `launcher` live until the process ends.
plat::EndWatchdog& startWatchdog(std::shared_ptr<plat::BroadcastLauncher> launcher);

// Made before the application object: once it has gone (Qt's last words
// with the X server included), the end is done and the watchdog stands
// down, before static destructors take what it would use.
struct WatchUntilGone {
    WatchUntilGone() = default;
    ~WatchUntilGone();
    WatchUntilGone(const WatchUntilGone&) = delete;
    WatchUntilGone& operator=(const WatchUntilGone&) = delete;
};

}  // namespace ProgramEnd
}  // namespace tabloom
