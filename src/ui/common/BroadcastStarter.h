#pragma once

#include <cstdint>
#include <string>

#include "ui/common/PageModel.h"

namespace tabloom {

// One per home screen, shared with its pages: every record button raises
// `trigger` and the pickers press on each change. Whether a broadcast runs
// is the session's to say, not this counter's.
class BroadcastStarter final : public PageModel {
public:
    // Reads "BroadcastExtensionID" of the main bundle, else uses its identifier + ".broadcast".
    BroadcastStarter();

    std::int64_t trigger() const { return trigger_; }
    bool needsManualTap() const { return needsManualTap_; }
    const std::string& extensionID() const { return extensionID_; }

    // A record button: start or stop, the same request.
    void raise();
    // A press failed: the screens show the manual row from now on, with
    // `notice` in place of its instruction when there is one.
    void noteTriggerFailed(const std::string& notice = {});
    // A press worked: the last failure's notice no longer holds.
    void noteTriggerWorked();
    const std::string& notice() const { return notice_; }

    ViewState snapshot() const override;
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) override;

private:
    std::int64_t trigger_ = 0;
    bool needsManualTap_ = false;
    std::string notice_;
    const std::string extensionID_;
};

}  // namespace tabloom
