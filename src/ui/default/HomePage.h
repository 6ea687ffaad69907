#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/GameCatalog.h"
#include "platform/base/Queue.h"
#include "ui/common/HomeDependencies.h"
#include "ui/common/ModelWatch.h"
#include "ui/common/PageModel.h"
#include "ui/common/ReportDraft.h"

namespace tabloom {

class AppModel;
class BroadcastStarter;

// The default home page: header, banners, resume card, games card and the
// problem-report card, with the page's own navigation path, copy mark and
// report draft.
class HomePage final : public PageModel {
public:
    using Dependencies = HomeDependencies;

    static constexpr double copyMarkSeconds = 2.0;

    explicit HomePage(Dependencies dependencies);
    ~HomePage() override;

    ViewState snapshot() const override;
    // "enter" [game id], "pop" (back to the home page), "copy", "signOut",
    // "relogin", "record", "setDescription" [text], "chooseDay" [day],
    // "listDays" (the day row is shown: the days are listed again),
    // "submitReport".
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) override;

    const std::vector<std::string>& path() const { return path_; }
    const std::optional<std::string>& logDay() const { return draft_.day; }
    const std::string& logDescription() const { return draft_.description; }

private:
    void enter(const std::string& gameID);
    void copyAccount();
    void openPlatformsChanged();
    void reloadLogDays();
    void reportStateChanged();
    void putHeader(ViewState& state) const;
    void putResume(ViewState& state) const;
    void putGames(ViewState& state) const;
    void putReport(ViewState& state) const;

    Dependencies deps_;
    std::vector<std::string> path_;
    bool emailCopied_ = false;
    std::vector<plat::WorkItemPtr> copyResets_;
    ReportDraft draft_;
    PlatformSet lastOpen_;
    ModelWatch watch_{[this] { notifyChanged(); }};
    ModelWatch transitions_{[this] { reportStateChanged(); }};
    ModelWatch platforms_{[this] { openPlatformsChanged(); }};
};

}  // namespace tabloom
