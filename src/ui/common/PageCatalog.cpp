#include "ui/common/PageCatalog.h"

#include "platform/BroadcastLauncher.h"
#include "shared/BuildEnvironment.h"
#include "ui/common/BroadcastPicker.h"
#include "ui/common/BroadcastStarter.h"
#include "ui/common/PlaceholderPage.h"
#include "ui/common/RootPage.h"
#include "ui/default/NotConfiguredPage.h"
#include "ui/zr/ZRControlLook.h"
#include "ui/zr/ZRRunStatusPage.h"
#include "ui/zr/ZRUnavailablePage.h"

namespace tabloom {
namespace {

std::string stringArgument(const PageEnvironment& environment, const std::string& name) {
    const auto found = environment.arguments.find(name);
    if (found == environment.arguments.end()) return "";
    const auto* text = std::get_if<std::string>(&found->second);
    return text ? *text : "";
}

}  // namespace

std::shared_ptr<PageModel> makePageModel(const std::string& name, const PageEnvironment& environment) {
    if (name == "RootPage") {
        // Until the session controller publishes the sign-in state, a ready
        // build starts signed out.
        return std::make_shared<RootPage>(BuildEnvironment::string("TabloomEnvironmentReady"),
                                          BuildEnvironment::string("TabloomBrand"), true);
    }
    if (name == "NotConfiguredPage") return std::make_shared<NotConfiguredPage>();
    if (name == "ZRUnavailablePage") return std::make_shared<ZRUnavailablePage>();
    if (name == "ZRControlLook")
        return std::make_shared<ZRControlLook>(stringArgument(environment, "kind"), zrToneFromName(stringArgument(environment, "tone")));
    if (name == "ZRBroadcastManualRowPage") return std::make_shared<ZRBroadcastManualRowPage>();
    if (name == "PlaceholderPage") return std::make_shared<PlaceholderPage>(stringArgument(environment, "screen"));
    if (name == "BroadcastStarter") return std::make_shared<BroadcastStarter>();
    if (name == "BroadcastPicker" && environment.starter) {
        auto launcher = environment.launcher;
        return std::make_shared<BroadcastPicker>(environment.starter,
                                                 [launcher] { return launcher && !launcher->press(); });
    }
    return nullptr;
}

}  // namespace tabloom
