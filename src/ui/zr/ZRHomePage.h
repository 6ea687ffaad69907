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
#include "ui/zr/ZRAccountFormat.h"
#include "ui/zr/ZRRoute.h"

namespace tabloom {

class AppModel;
class BroadcastStarter;

// The ZR home screen: the lobby (header, expiry banner, hero card, games and
// "more" sections), the navigation path of the pages pushed over it, and the
// problem report's draft and day, which outlive the report page.
class ZRHomePage final : public PageModel {
public:
    struct Dependencies : HomeDependencies {
        // Writes the balance for the screen.
        ZRNumberText numberText;
        std::vector<ZRRoute> initialPath;
        // A lobby item to scroll to when the lobby appears.
        std::optional<std::string> scrollTarget;
        std::string draft;
    };

    static constexpr double scrollDelaySeconds = 0.6;

    explicit ZRHomePage(Dependencies dependencies);
    ~ZRHomePage() override;

    ViewState snapshot() const override;
    // "enter" [game id], "push" [route key], "pop", "relogin", "record",
    // "lobbyAppeared", "reportAppeared", "setDescription" [text],
    // "chooseDay" [day], "submitReport".
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) override;

    const std::vector<ZRRoute>& path() const { return path_; }
    const std::string& logDescription() const { return draft_.description; }
    const std::optional<std::string>& logDay() const { return draft_.day; }

private:
    void enter(const std::string& gameID);
    void push(const std::string& key);
    void lobbyAppeared();
    void openPlatformsChanged();
    void reloadLogDays();
    void reportStateChanged();
    void putHeader(ViewState& state) const;
    void putHero(ViewState& state) const;
    void putGames(ViewState& state) const;
    void putReport(ViewState& state) const;

    Dependencies deps_;
    std::vector<ZRRoute> path_;
    ReportDraft draft_;
    // Counts the scrolls asked of the lobby; the view scrolls on each change.
    std::int64_t scrollRequests_ = 0;
    std::vector<plat::WorkItemPtr> scrolls_;
    PlatformSet lastOpen_;
    ModelWatch watch_{[this] { notifyChanged(); }};
    ModelWatch transitions_{[this] { reportStateChanged(); }};
    ModelWatch platforms_{[this] { openPlatformsChanged(); }};
};

}  // namespace tabloom
