#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/common/PageModel.h"

namespace tabloom {

namespace plat {
class BroadcastLauncher;
}
class BroadcastStarter;

// One picker on screen (hidden or in the manual row): presses once for each
// change of the starter's counter it sees, never for the value it was born
// with. A press that cannot act switches the starter to the manual row, on a
// later turn of the main queue.
class BroadcastPicker final : public PageModel {
public:
    // Starts or stops the capture process: nullopt when it did; otherwise
    // what the manual row says in place of its instruction ("" for none).
    using Press = std::function<std::optional<std::string>()>;

    BroadcastPicker(std::shared_ptr<BroadcastStarter> starter, Press press);

    // Presses `launcher`, which never starts a second capture while
    // `linkBusy` says a broadcast streams; the notice tells the user that one
    // started elsewhere. While `listenerFailure` gives the text of a loopback
    // listener that failed to start, no capture starts either (it would
    // stream to whoever holds the port): that text is the notice. A capture
    // program that cannot start is a failed capture, which the model tells
    // (the launcher's watch hears it): the press counts as done.
    static Press launcherPress(std::shared_ptr<plat::BroadcastLauncher> launcher, std::function<bool()> linkBusy,
                               std::function<std::string()> listenerFailure = {});
    static const std::string startedElsewhereNotice;

    // After every update of the view, with the counter it now shows.
    void update(std::int64_t trigger);
    // The visible picker of the manual row, tapped by hand.
    void tap();
    std::int64_t lastTrigger() const { return lastTrigger_; }

    ViewState snapshot() const override;
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) override;

private:
    void pressOrReport();

    std::shared_ptr<BroadcastStarter> starter_;
    Press press_;
    std::int64_t lastTrigger_;
};

}  // namespace tabloom
