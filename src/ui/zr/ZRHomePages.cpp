#include "ui/zr/ZRHomePages.h"

#include "ui/zr/ZRHomePage.h"

namespace tabloom {

std::shared_ptr<PageModel> makeZRHomePage(const std::string& name, const PageEnvironment& environment) {
    if (name != "ZRHomePage" || !environment.model || !environment.starter) return nullptr;
    ZRHomePage::Dependencies deps{HomeDependencies::of(environment)};
    deps.numberText = environment.numberText;
    // The root always starts the home at the lobby, with no draft and no scroll target.
    return std::make_shared<ZRHomePage>(std::move(deps));
}

}  // namespace tabloom
