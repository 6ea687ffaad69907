#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Queue.h"
#include "ui/common/ModelWatch.h"
#include "ui/common/PageModel.h"
#include "ui/zr/ZRAccountFormat.h"

namespace tabloom {

class AppModel;

// The ZR account page: who is signed in, the balance with its refresh, the
// sign-in expiry and the sign-out button. The copy mark is the page's own.
class ZRAccountPage final : public PageModel {
public:
    struct Dependencies {
        std::shared_ptr<AppModel> model;
        // Where the copy mark's reset runs.
        plat::QueuePtr mainQueue;
        // Writes the balance as the screen shows it, grouped by the locale.
        ZRNumberText numberText;
    };

    static constexpr double copyMarkSeconds = 2.0;

    explicit ZRAccountPage(Dependencies dependencies);
    ~ZRAccountPage() override;

    ViewState snapshot() const override;
    // "copy" (the view puts the name on the clipboard), "refresh", "relogin", "signOut".
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) override;

private:
    void copied();

    Dependencies deps_;
    bool emailCopied_ = false;
    std::vector<plat::WorkItemPtr> copyResets_;
    ModelWatch watch_{[this] { notifyChanged(); }};
};

}  // namespace tabloom
