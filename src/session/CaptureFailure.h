#pragma once

#include <optional>
#include <string>

#include "platform/process/BroadcastLauncher.h"

namespace tabloom {

// A capture process that ended other than as the application asked: what
// the page's recording row and the floating window say of it.
struct CaptureFailure {
    // It ended before the link delivered its first frame, or never ran.
    bool beforeFirstFrame = true;
    // Why, in the user's words (CaptureReason); the process's own line stays
    // in the day log and on the terminal.
    std::string reason;

    // The floating window's title.
    std::string title() const { return beforeFirstFrame ? "录屏未能开始" : "录屏已中断"; }
    // The page's line under its record control.
    std::string line() const { return title() + "：" + reason; }
    bool operator==(const CaptureFailure&) const = default;

    // nullopt for an end the application asked for that went as asked: it
    // exited with status 0 or went by the signal it was sent. Any other end
    // is a failure, also one with status 0 that nobody asked for.
    static std::optional<CaptureFailure> of(const plat::BroadcastLauncher::ChildEnd& end, bool framesArrived);
};

}  // namespace tabloom
