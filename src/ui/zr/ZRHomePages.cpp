#include "ui/zr/ZRHomePages.h"

#include "session/AppModel.h"
#include "ui/common/LogDayChoice.h"
#include "ui/zr/ZRHomePage.h"

namespace tabloom {

std::shared_ptr<PageModel> makeZRHomePage(const std::string& name, const PageEnvironment& environment) {
    if (name != "ZRHomePage" || !environment.model || !environment.starter) return nullptr;
    const std::shared_ptr<AppModel> model = environment.model;
    ZRHomePage::Dependencies deps;
    deps.model = model;
    deps.starter = environment.starter;
    deps.mainQueue = plat::mainQueue();
    deps.enterGame = [model](const std::string& id) { return model->enterGame(id); };
    deps.logDays = LogDayChoice::availableDays;
    deps.submitLogReport = [model](const std::string& description, const std::optional<std::string>& day) {
        model->submitLogReport(description, day);
    };
    deps.numberText = environment.numberText;
    // The root always starts the home at the lobby, with no draft and no scroll target.
    return std::make_shared<ZRHomePage>(std::move(deps));
}

}  // namespace tabloom
