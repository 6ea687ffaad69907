/*
 * Maps a page name to a new QV page model built on the environment's shared model, returning
 * nullptr for an unknown name, a missing model, or a session page requested without a starter.
 */
#include "ui/qv/QVPageCatalog.h"

#include "overlay/RemoteHUD.h"
#include "session/AppModel.h"
#include "ui/common/LogDayChoice.h"
#include "ui/qv/QVHomePage.h"
#include "ui/qv/QVLoginPage.h"
#include "ui/qv/QVSessionPage.h"

namespace tabloom {

std::shared_ptr<PageModel> makeQVPage(const std::string& name, const PageEnvironment& environment) {
    const std::shared_ptr<AppModel> model = environment.model;
    if (!model) return nullptr;
    if (name == "QVLoginPage") return std::make_shared<QVLoginPage>(model);
    if (name == "QVHomePage") {
        // The callbacks hold only a weak reference, so the pages do not keep the model alive; once
        // it is gone, entering fails and the binding hint is empty.
        return std::make_shared<QVHomePage>(model, [weak = std::weak_ptr(model)](const std::string& id) {
            const auto m = weak.lock();
            return m && m->enterGame(id);
        });
    }
    if (name == "QVSessionPage" && environment.starter) {
        QVSessionPage::Dependencies deps;
        deps.model = model;
        deps.starter = environment.starter;
        deps.overlay = RemoteHUD::shared();
        deps.logDays = LogDayChoice::availableDays;
        deps.bindingError = [weak = std::weak_ptr(model)] {
            const auto m = weak.lock();
            return m ? m->bindingError() : std::string();
        };
        return std::make_shared<QVSessionPage>(std::move(deps));
    }
    return nullptr;
}

}  // namespace tabloom
