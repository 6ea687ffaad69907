/*
 * Builds a home screen's dependencies from the page environment. The callbacks capture the shared
 * model, so the model lives as long as they do.
 */
#include "ui/common/HomeDependencies.h"

#include "session/AppModel.h"
#include "ui/common/LogDayChoice.h"
#include "ui/common/PageCatalog.h"

namespace tabloom {

HomeDependencies HomeDependencies::of(const PageEnvironment& environment) {
    const std::shared_ptr<AppModel> model = environment.model;
    HomeDependencies deps;
    deps.model = model;
    deps.starter = environment.starter;
    deps.mainQueue = plat::mainQueue();
    deps.enterGame = [model](const std::string& id) { return model->enterGame(id); };
    deps.logDays = LogDayChoice::availableDays;
    deps.submitLogReport = [model](const std::string& description, const std::optional<std::string>& day) {
        model->submitLogReport(description, day);
    };
    return deps;
}

}  // namespace tabloom
