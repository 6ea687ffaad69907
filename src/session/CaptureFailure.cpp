#include "session/CaptureFailure.h"

#include <signal.h>

#include "session/CaptureReason.h"

namespace tabloom {
namespace {

bool wentAsAsked(const plat::BroadcastLauncher::ChildEnd& end) {
    if (end.startError.has_value() || !end.asked) return false;
    if (end.signal) return *end.signal == SIGTERM || *end.signal == SIGKILL;
    return end.status == 0;
}

}  // namespace

std::optional<CaptureFailure> CaptureFailure::of(const plat::BroadcastLauncher::ChildEnd& end, bool framesArrived) {
    if (wentAsAsked(end)) return std::nullopt;
    // A process that never ran brought no frames, whatever the last one did.
    return CaptureFailure{end.startError.has_value() || !framesArrived, CaptureReason::of(end)};
}

}  // namespace tabloom
