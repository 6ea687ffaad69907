/*
 * Page model for one broadcast picker. A counter change seen in update() or a manual tap() runs
 * the Press function at once. Its outcome reaches the shared starter later on the main queue, as
 * noteTriggerWorked or noteTriggerFailed with a notice. launcherPress builds the usual Press
 * around a BroadcastLauncher, turning its errors into the notices the manual row shows.
 */
#include "ui/common/BroadcastPicker.h"

#include "platform/base/Queue.h"
#include "platform/process/BroadcastLauncher.h"
#include "shared/BuildEnvironment.h"
#include "ui/common/BroadcastStarter.h"

namespace tabloom {

// lastTrigger_ starts at the starter's current counter, so the value a picker is born with never
// presses; the starter must be non-null here.
BroadcastPicker::BroadcastPicker(std::shared_ptr<BroadcastStarter> starter, Press press)
    : starter_(std::move(starter)), press_(std::move(press)), lastTrigger_(starter_->trigger()) {}

const std::string BroadcastPicker::startedElsewhereNotice = "录屏由其他程序开启:请在开启它的地方停止";

BroadcastPicker::Press BroadcastPicker::launcherPress(std::shared_ptr<plat::BroadcastLauncher> launcher,
                                                      std::function<bool()> linkBusy,
                                                      std::function<std::string()> listenerFailure) {
    return [launcher = std::move(launcher), linkBusy = std::move(linkBusy),
            listenerFailure = std::move(listenerFailure)]() -> std::optional<std::string> {
        // Without a launcher every press is refused with no notice, so the manual row shows its
        // instruction.
        if (!launcher) return "";
        // Checked only while no capture process runs, so a press while one runs is not blocked by
        // a listener failure.
        if (!launcher->runningPid() && listenerFailure) {
            if (std::string failure = listenerFailure(); !failure.empty()) return failure;
        }
        // Busy is true only when linkBusy is given and returns true.
        const auto error = launcher->press(linkBusy && linkBusy());
        // A capture program that cannot start is a failed capture, which the
        // page shows from the model: the record control stays as it is.
        if (!error || error->domain == plat::BroadcastLauncher::cannotStart) return std::nullopt;
        // startedElsewhere gets the fixed notice; any other error is refused with no notice.
        return error->code == plat::BroadcastLauncher::startedElsewhere ? startedElsewhereNotice : "";
    };
}

void BroadcastPicker::update(std::int64_t trigger) {
    if (trigger == lastTrigger_) return;
    // Before the press, so a value that failed is never tried again.
    lastTrigger_ = trigger;
    pressOrReport();
}

void BroadcastPicker::tap() { pressOrReport(); }

void BroadcastPicker::pressOrReport() {
    auto refusal = press_();
    // Never inside the view update that found the failure.
    std::weak_ptr<BroadcastStarter> weakStarter = starter_;
    // A weak reference, so a report queued for a starter that is gone is dropped.
    plat::mainQueue()->async([weakStarter, refusal = std::move(refusal)] {
        auto starter = weakStarter.lock();
        if (!starter) return;
        if (refusal)
            starter->noteTriggerFailed(*refusal);
        else
            starter->noteTriggerWorked();
    });
}

// The same instruction for every picker, naming the bundle's display name; the notice that may
// replace it is the starter's.
ViewState BroadcastPicker::snapshot() const {
    return {{"manualInstruction",
             "系统录屏需手动开启:请点右侧按钮 → 选「" + BuildEnvironment::string("CFBundleDisplayName") + "」"}};
}

// Unknown actions, an update without exactly one argument, or one integerValue gives no number
// for, do nothing.
void BroadcastPicker::perform(const std::string& action, const std::vector<ViewValue>& arguments) {
    if (action == "tap") {
        tap();
    } else if (action == "update" && arguments.size() == 1) {
        if (auto trigger = integerValue(arguments[0])) update(*trigger);
    }
}

}  // namespace tabloom
