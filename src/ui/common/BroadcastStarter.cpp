/*
 * Counter model shared by a home screen's pickers. raise() bumps the trigger that pickers press
 * on. The pickers then report back: a failure switches on the manual row with an optional notice,
 * and a success clears the notice. Views read all of this through snapshot().
 */
#include "ui/common/BroadcastStarter.h"

#include "platform/files/Bundle.h"

namespace tabloom {
namespace {

// A non-empty configured ID wins; otherwise the bundle identifier plus ".broadcast", which is just
// ".broadcast" when neither is set.
std::string extensionIDOfMainBundle() {
    const auto bundle = plat::Bundle::main();
    const std::string configured = bundle->string("BroadcastExtensionID").value_or("");
    if (!configured.empty()) return configured;
    return bundle->string("CFBundleIdentifier").value_or("") + ".broadcast";
}

}  // namespace

BroadcastStarter::BroadcastStarter() : extensionID_(extensionIDOfMainBundle()) {}

void BroadcastStarter::raise() {
    ++trigger_;
    notifyChanged();
}

void BroadcastStarter::noteTriggerFailed(const std::string& notice) {
    // A repeat failure with the same notice does not notify; needsManualTap_ is never reset once
    // set.
    if (needsManualTap_ && notice_ == notice) return;
    needsManualTap_ = true;
    notice_ = notice;
    notifyChanged();
}

void BroadcastStarter::noteTriggerWorked() {
    // Success clears only the notice; the manual row stays.
    if (notice_.empty()) return;
    notice_.clear();
    notifyChanged();
}

ViewState BroadcastStarter::snapshot() const {
    return {{"trigger", trigger_}, {"needsManualTap", needsManualTap_}, {"extensionID", extensionID_},
            {"notice", notice_}};
}

// Arguments are ignored, and so is any action other than "raise".
void BroadcastStarter::perform(const std::string& action, const std::vector<ViewValue>&) {
    if (action == "raise") raise();
}

}  // namespace tabloom
