#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/process/EndWatchdog.h"

class QWindow;

namespace tabloom {

namespace plat {
class BroadcastLauncher;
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
// and ends while the goodbye goes out.
// The goodbye: from the session's end until the gateway has answered its close.
inline constexpr milliseconds goodbyeBound{500};
// From the capture asked to end until it is killed, and from then until it is reaped.
inline constexpr milliseconds captureBound{500};
inline constexpr milliseconds reapBound{100};
// The settings: waiting for their lock (another process may hold it) and their writer.
inline constexpr milliseconds settingsBound{150};
// The day log: lines still queued.
inline constexpr milliseconds logBound{150};
// The longest the main thread sleeps on purpose in one step, the end's own waits.
inline constexpr milliseconds longestWait = std::max({goodbyeBound, captureBound, reapBound, settingsBound, logBound});
// An end whose main thread sits in one wait, without reaching its next
// step, for this long is stuck: it waits for what may never come. So is one
// that has reached no step for this long while its display is silent (see
// `displaySilentBound`), however busy its thread. Past the longest wait,
// with room for a loaded machine's wake-up after it.
inline constexpr milliseconds stillBound = longestWait + milliseconds(200);
// What the ordinary end is given at most, progress or not, from the signal
// asking for it or from its start, before the watchdog finishes it (quietly
// when it was only slow).
// On a working display, a loaded machine's too, it took well under this.
inline constexpr milliseconds ordinaryBound{1350};
static_assert(stillBound < ordinaryBound, "a stuck end is met before it runs out of time");
// The steps at their bounds, with room for the work between them.
static_assert(std::max(goodbyeBound, captureBound + reapBound) + settingsBound + logBound + milliseconds(300) <=
              ordinaryBound);

// The display is asked from the moment the end is asked for, without
// waiting on it: it is silent when its connection broke, or when a
// question has gone unanswered this long counting only the time the
// watchdog's own looks came on time (at most `lateLookAfter` apart), while
// the main thread waits on the display. Longer than the still bound: a
// display starved by a busy machine answers within it, and an end that
// stands still beside a display not yet decided waits for it; a frozen one
// is still known before the end runs out of time.
inline constexpr milliseconds displaySilentBound{1000};
inline constexpr milliseconds displayReaskAfter{200};
inline constexpr milliseconds lateLookAfter{100};
static_assert(stillBound < displaySilentBound, "a starved display is given longer than a still end");
static_assert(displaySilentBound + lateLookAfter * 2 <= ordinaryBound, "a silent display is known in time");

// The watchdog's steps: the settings written while the capture is killed
// and reaped and the goodbye, started as the end was asked for, still has
// its turn; then the day log with what the watchdog saw, each with its own
// bound; then the process ends at once.
inline constexpr milliseconds lastSettingsBound{150};
inline constexpr milliseconds lastGoodbyeBound{150};
inline constexpr milliseconds lastLogBound{150};
// Its own thread waking and the process's exit.
inline constexpr milliseconds lastShare{100};
inline constexpr milliseconds lastResortBound =
    std::max({lastSettingsBound, reapBound, lastGoodbyeBound}) + lastLogBound;
// Room for a loaded machine's scheduling.
static_assert(promised - (ordinaryBound + lastResortBound + lastShare) >= milliseconds(100));

// The ordinary end's steps in order; the watchdog says which one held it.
// The windows are taken down only when the clipboard must be handed over.
enum class Step { eventLoop, goodbye, capture, files, windows, exit };
void reach(Step step);
// What held an end that stopped at `step`: for the terminal, and for the day log.
const char* heldBy(Step step);
const char* heldByInLog(Step step);

// What the watchdog says of the end it takes over: on the terminal (nothing
// for an end that was only slow) and in the day log. `heard`: what the
// display `display` answered the watchdog's last question, if it was asked.
struct Finding {
    std::string terminal;
    std::string log;
};
Finding describe(const plat::EndWatchdog::Seen& seen, const plat::EndWatchdog::Heard& heard, const std::string& display);

// The settings and lines still queued reach the disk, within `settingsWait`
// and `logWait`; false when either did not.
bool flushFiles(milliseconds settingsWait = settingsBound, milliseconds logWait = logBound);

// The status the process ends with when the watchdog ends it: that of the
// event loop once it has returned; before, that of an end by signal.
void setStatus(int status);

// The X server the windows are on, from the descriptor of the toolkit's
// connection to it: an end asks it whether it answers, and looks whether
// the main thread waits on that connection.
void watchDisplay(int connection, std::string name);

// Ends the process with `status` once the ordinary end is done: what
// remains, the static destructors and the standard streams' buffers, could
// wait without a bound, and the files are already written.
[[noreturn]] void exitNow(int status);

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
// goodbye and asks the capture to end at once and, once the main thread's
// end is stuck for `stillBound`, or past `ordinaryBound` however it goes,
// kills the capture, writes the settings and the log and ends the process,
// each step within its bound. Made on the main thread, which it watches.
// It and `launcher` live until the process ends.
plat::EndWatchdog& startWatchdog(std::shared_ptr<plat::BroadcastLauncher> launcher);

// Closing `window` asks for the end as an end signal does: the watchdog is
// armed as the X server delivers the close, so its bounds count from it,
// whatever the main thread is doing; where the server does not tell, as
// the main thread sees the close.
void watchClose(QWindow& window);

// Made before the application object: once it has gone (Qt's last words
// with the X server included), the end is done and the watchdog stands
// down; an end that reached Step::exit then ends the process with the
// status set, before static destructors take what the watchdog would use.
struct WatchUntilGone {
    WatchUntilGone() = default;
    ~WatchUntilGone();
    WatchUntilGone(const WatchUntilGone&) = delete;
    WatchUntilGone& operator=(const WatchUntilGone&) = delete;
};

}  // namespace ProgramEnd
}  // namespace tabloom
