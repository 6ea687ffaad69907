/*
 * Maps a page name to a new page model built from the environment. Pages that need no session are
 * tried first. Then come the default and ZR game pages, and finally the session pages when a model
 * exists. Each maker returns null for names it does not own, so the first one to return a page
 * wins. Null comes back for an unknown name or when a needed model, starter or game is absent.
 */
#include "ui/common/PageCatalog.h"

#include "platform/process/BroadcastLauncher.h"
#include "session/AppModel.h"
#include "shared/BuildEnvironment.h"
#include "ui/common/BroadcastPicker.h"
#include "ui/common/BroadcastStarter.h"
#include "ui/common/PlaceholderPage.h"
#include "ui/common/RootPage.h"
#include "ui/default/GamePageCatalog.h"
#include "ui/default/HomePage.h"
#include "ui/default/LoginPage.h"
#include "ui/default/NotConfiguredPage.h"
#include "ui/default/PlatformCardPage.h"
#include "ui/default/SquidCardPage.h"
#include "ui/qv/QVPageCatalog.h"
#include "ui/zr/ZRControlLook.h"
#include "ui/zr/ZRGameAccountPages.h"
#include "ui/zr/ZRHomePages.h"
#include "ui/zr/ZRRunStatusPage.h"
#include "ui/zr/ZRSessionPages.h"
#include "ui/zr/ZRUnavailablePage.h"

namespace tabloom {
namespace {

// Requires environment.model; makePageModel calls this only when a model exists.
std::shared_ptr<PageModel> makeSessionPage(const std::string& name, const PageEnvironment& environment) {
    if (name == "LoginPage") return std::make_shared<LoginPage>(environment.model);
    const std::shared_ptr<AppModel> model = environment.model;
    // Without a starter, "HomePage" falls through to the later makers.
    if (name == "HomePage" && environment.starter) return std::make_shared<HomePage>(HomeDependencies::of(environment));
    if (name == "PlatformCardPage") {
        const auto game = GameCatalog::openGameById(textNamed(environment.arguments, "gameID"), GameCatalog::openPlatformKeys());
        // An ID naming no open game yields no page.
        if (!game) return nullptr;
        return std::make_shared<PlatformCardPage>(model, *game,
                                                  [model](const std::string& key) { model->updatePlatform(key); });
    }
    if (name == "SquidCardPage") {
        return std::make_shared<SquidCardPage>(
            model, SquidCardPage::Commands{[model](const SquidManualSettings& s) { model->setSquidManual(s); },
                                           [model](const AaSquidSettings& s) { model->setAaSquid(s); }});
    }
    // These makers are tried in this order; the first non-null page is returned.
    if (auto page = makeZRSessionPage(name, environment.model, environment.arguments)) return page;
    if (auto page = makeQVPage(name, environment)) return page;
    if (auto page = makeZRHomePage(name, environment)) return page;
    return nullptr;
}

}  // namespace

std::shared_ptr<PageModel> makePageModel(const std::string& name, const PageEnvironment& environment) {
    // Without a model, "RootPage" falls through to the later makers.
    if (name == "RootPage" && environment.model) {
        return std::make_shared<RootPage>(BuildEnvironment::string("TabloomEnvironmentReady"),
                                          BuildEnvironment::string("TabloomBrand"),
                                          environment.model->loginRequired, environment.hooks);
    }
    if (name == "NotConfiguredPage") return std::make_shared<NotConfiguredPage>();
    if (name == "ZRUnavailablePage") return std::make_shared<ZRUnavailablePage>();
    if (name == "ZRControlLook")
        return std::make_shared<ZRControlLook>(textNamed(environment.arguments, "kind"),
                                               zrToneFromName(textNamed(environment.arguments, "tone")));
    if (name == "ZRBroadcastManualRowPage") return std::make_shared<ZRBroadcastManualRowPage>();
    if (name == "PlaceholderPage") return std::make_shared<PlaceholderPage>(textNamed(environment.arguments, "screen"));
    if (name == "BroadcastStarter") return std::make_shared<BroadcastStarter>();
    if (name == "BroadcastPicker" && environment.starter) {
        // The picker holds the model weakly, so it does not keep the session alive.
        std::weak_ptr<AppModel> model = environment.model;
        return std::make_shared<BroadcastPicker>(
            environment.starter, BroadcastPicker::launcherPress(
                                     environment.launcher,
                                     [model] {
                                         const auto live = model.lock();
                                         // A model that is gone reads as not broadcasting.
                                         return live && *live->broadcasting;
                                     },
                                     [model] {
                                         const auto live = model.lock();
                                         // A model that is gone reads as having no receiver error.
                                         return live ? *live->receiverError : std::string();
                                     }));
    }
    if (auto page = makeDefaultGamePage(name, environment)) return page;
    if (auto page = makeZRGameAccountPage(name, environment)) return page;
    // Session pages are built only when a model exists; otherwise the result is null.
    if (environment.model) return makeSessionPage(name, environment);
    return nullptr;
}

}  // namespace tabloom
