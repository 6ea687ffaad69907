#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Queue.h"
#include "ui/common/ModelWatch.h"
#include "ui/common/PageModel.h"

namespace tabloom {

class AppModel;

// The ZR page of one game: which cards show for the current platform, the
// control card's steps, the first-use guides, the bottom bar, the example
// sheet's flag and the delayed scroll to a target.
class ZRGamePage final : public PageModel {
public:
    struct Dependencies {
        std::shared_ptr<AppModel> model;
        std::string gameID;
        // An element id ("guide", "feedback") to scroll to once the page is shown.
        std::optional<std::string> scrollTarget;
        // Where the delayed scroll runs.
        plat::QueuePtr mainQueue;
        // Up when down, down when up, by the floating window's own state.
        std::function<void()> toggleOverlay;
    };

    static constexpr double scrollDelaySeconds = 0.6;

    explicit ZRGamePage(Dependencies dependencies);
    ~ZRGamePage() override;

    ViewState snapshot() const override;
    // "appeared", "toggleOverlay", "finishGuide", "finishStripGuide",
    // "showExample", "dismissExample".
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) override;

private:
    void putControlCard(ViewState& state) const;
    void putGuides(ViewState& state) const;
    void putSetup(ViewState& state, const std::string& platformTitle) const;
    void scheduleScroll();

    Dependencies deps_;
    bool showExample_ = false;
    // The view scrolls whenever the serial moves.
    std::string scrollRequest_;
    std::int64_t scrollSerial_ = 0;
    std::vector<plat::WorkItemPtr> scrolls_;
    ModelWatch watch_{[this] { notifyChanged(); }};
};

}  // namespace tabloom
