#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

namespace tabloom {

namespace plat {
class BroadcastLauncher;
class EndWatchdog;
}  // namespace plat

// The end of the program in time, whatever its display does. Every bound of
// the end is here, and they nest: the ordinary end's steps, each at its
// bound, end before the watchdog acts, and the watchdog's steps, each at
// theirs, before the end promised to a signal.
namespace ProgramEnd {

using std::chrono::milliseconds;

// From a signal asking for the end to the process gone, whatever the display does.
inline constexpr milliseconds promised{2000};

// The ordinary end's steps. The capture is asked to end as the end starts
// and ends while the goodbye goes out and the windows are taken down.
// The goodbye: from the session's end until the gateway has answered its close.
inline constexpr milliseconds goodbyeBound{500};
// From the capture asked to end until it is killed, and from then until it is reaped.
inline constexpr milliseconds captureBound{500};
inline constexpr milliseconds reapBound{100};
// The settings: waiting for their lock (another process may hold it) and their writer.
inline constexpr milliseconds settingsBound{150};
// The day log: lines still queued.
inline constexpr milliseconds logBound{150};
// What has no bound of its own: the event loop returning after the signal,
// the windows and the application taken down, the files written once they
// may be. On a working display, a loaded machine's too, they took ~0.3 s.
inline constexpr milliseconds unboundedShare{400};
static_assert(goodbyeBound <= captureBound, "the goodbye goes out while the capture ends");
// What the ordinary end is given, from the signal asking for it or from its
// start, before the watchdog ends the process without it.
inline constexpr milliseconds ordinaryBound =
    std::max(goodbyeBound, captureBound + reapBound) + settingsBound + logBound + unboundedShare;

// The watchdog's steps: the capture killed, the settings and the day log
// written, each with its own bound, then the process ends at once.
inline constexpr milliseconds lastSettingsBound{150};
inline constexpr milliseconds lastLogBound{150};
// Its own thread waking and the process's exit.
inline constexpr milliseconds lastShare{100};
inline constexpr milliseconds lastResortBound = reapBound + lastSettingsBound + lastLogBound;
static_assert(ordinaryBound + lastResortBound + lastShare <= promised, "the watchdog ends within the promise");
// Room for a loaded machine's scheduling.
static_assert(promised - (ordinaryBound + lastResortBound + lastShare) >= milliseconds(200));

// The ordinary end's steps in order; the watchdog says which one held it.
enum class Step { eventLoop, goodbye, windows, capture, files, exit };
void reach(Step step);
// What held an end that stopped at `step`: for the terminal, and for the day log.
const char* heldBy(Step step);
const char* heldByInLog(Step step);

// The settings and lines still queued reach the disk, within `settingsWait`
// and `logWait`; false when either did not.
bool flushFiles(milliseconds settingsWait = settingsBound, milliseconds logWait = logBound);

// The status the process ends with when the watchdog ends it: that of the
// event loop once it has returned; before, that of an end by signal.
void setStatus(int status);

// Asks the capture process to end, without waiting for it.
void askCaptureToEnd();
// Until the capture process has ended: killed when it has not,
// `captureBound` after it was asked, and waited for `reapBound` more.
void waitForCapture();

// What sends the session's goodbye without the main thread: the watchdog
// calls it as soon as the end is asked for, so that a stuck display does not
// hold the goodbye. Cleared (nullptr) before what it uses goes; any thread.
void setGoodbye(std::function<void()> goodbye);

// Starts the process's watchdog, armed by the end signals: it starts the
// goodbye and asks the capture to end at once and, past `ordinaryBound`,
// kills the capture, writes the settings and the log and ends the process,
// each step within its bound.
// It and `launcher` live until the process ends.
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
