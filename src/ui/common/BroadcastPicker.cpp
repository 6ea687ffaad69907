#include "ui/common/BroadcastPicker.h"

#include "platform/Queue.h"
#include "shared/BuildEnvironment.h"
#include "ui/common/BroadcastStarter.h"

namespace tabloom {

BroadcastPicker::BroadcastPicker(std::shared_ptr<BroadcastStarter> starter, Press press)
    : starter_(std::move(starter)), press_(std::move(press)), lastTrigger_(starter_->trigger()) {}

void BroadcastPicker::update(std::int64_t trigger) {
    if (trigger == lastTrigger_) return;
    // Before the press, so a value that failed is never tried again.
    lastTrigger_ = trigger;
    pressOrReport();
}

void BroadcastPicker::tap() { pressOrReport(); }

void BroadcastPicker::pressOrReport() {
    if (press_()) return;
    // Never inside the view update that found the failure.
    std::weak_ptr<BroadcastStarter> weakStarter = starter_;
    plat::mainQueue()->async([weakStarter] {
        if (auto starter = weakStarter.lock()) starter->noteTriggerFailed();
    });
}

ViewState BroadcastPicker::snapshot() const {
    return {{"manualInstruction",
             "系统录屏需手动开启:请点右侧按钮 → 选「" + BuildEnvironment::string("CFBundleDisplayName") + "」"}};
}

void BroadcastPicker::perform(const std::string& action, const std::vector<ViewValue>& arguments) {
    if (action == "tap") {
        tap();
    } else if (action == "update" && arguments.size() == 1) {
        if (auto trigger = integerValue(arguments[0])) update(*trigger);
    }
}

}  // namespace tabloom
