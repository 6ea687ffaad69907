#include "session/CaptureFailure.h"

#include <signal.h>

#include <cstring>

#include "link/ShownText.h"

namespace tabloom {
namespace {

std::string signalName(int signal) {
    const char* name = ::sigabbrev_np(signal);
    return name ? "SIG" + std::string(name) : std::to_string(signal);
}

// What the end itself shows when the process said nothing.
std::string reasonOf(const plat::BroadcastLauncher::ChildEnd& end) {
    if (!end.reason.empty()) return ShownText::line(end.reason);
    if (end.signal) return "录屏进程被信号 " + signalName(*end.signal) + " 结束";
    if (end.status && *end.status != 0) return "录屏进程退出(状态 " + std::to_string(*end.status) + ")";
    return "录屏进程自行结束";
}

bool wentAsAsked(const plat::BroadcastLauncher::ChildEnd& end) {
    if (!end.asked) return false;
    if (end.signal) return *end.signal == SIGTERM || *end.signal == SIGKILL;
    return end.status == 0;
}

}  // namespace

std::optional<CaptureFailure> CaptureFailure::of(const plat::BroadcastLauncher::ChildEnd& end, bool framesArrived) {
    if (wentAsAsked(end)) return std::nullopt;
    return CaptureFailure{!framesArrived, reasonOf(end)};
}

}  // namespace tabloom
