/*
 * Builds the default game page and its two card pages by name from the shared page environment.
 * Without a model in the environment, or for any other name, the result is nullptr. The card
 * pages' callbacks hold only a weak reference to the model, so a callback that runs after the
 * model is gone does nothing.
 */
#include "ui/default/GamePageCatalog.h"

#include "overlay/RemoteHUD.h"
#include "session/AppModel.h"
#include "shared/BuildEnvironment.h"
#include "ui/default/AdviceModelCardPage.h"
#include "ui/default/GamePage.h"
#include "ui/default/PineappleCardPage.h"

namespace tabloom {
namespace {

// The game id is taken from the environment's arguments under the key "gameID".
std::string gameIDArgument(const PageEnvironment& environment) { return textNamed(environment.arguments, "gameID"); }

}  // namespace

std::shared_ptr<PageModel> makeDefaultGamePage(const std::string& name, const PageEnvironment& environment) {
    const std::shared_ptr<AppModel> model = environment.model;
    if (!model) return nullptr;
    const std::weak_ptr<AppModel> weak = model;
    if (name == "GamePage") {
        // The overlay is RemoteHUD's shared instance as it is at construction. The environment and
        // display name come from the build.
        return std::make_shared<GamePage>(GamePage::Dependencies{model, environment.starter, RemoteHUD::shared(),
                                                                 gameIDArgument(environment),
                                                                 BuildEnvironment::string("TabloomEnvironment"),
                                                                 BuildEnvironment::string("CFBundleDisplayName")});
    }
    if (name == "AdviceModelCardPage") {
        // Forwards the chosen advice model to the model while it still exists.
        return std::make_shared<AdviceModelCardPage>(model, [weak](AdviceModelSetting option) {
            if (auto m = weak.lock()) m->selectAdviceModel(option);
        });
    }
    if (name == "PineappleCardPage") {
        return std::make_shared<PineappleCardPage>(
            model, ZRPineappleActions{[weak](const PineappleSettings& settings) {
                                          if (auto m = weak.lock()) m->setPineappleSettings(settings);
                                      },
                                      [weak] {
                                          // The second action only clears the model's AI-level
                                          // message.
                                          if (auto m = weak.lock()) m->pineappleAiLevelMessage = "";
                                      }});
    }
    return nullptr;
}

}  // namespace tabloom
