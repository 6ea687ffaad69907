/*
 * Builds the ZR session pages by name from a shared AppModel. Each builder reads the model into an
 * input struct, makes a card from it and wraps the card in a WatchedPage. It then subscribes to
 * published model values, so any change rebuilds the input and pushes it through the card's
 * update. Card actions reach the model only through weak pointers, so a page left over after its
 * model is gone does nothing. The wrapper hands snapshots, actions and change notices of the inner
 * page through unchanged.
 */
#include "ui/zr/ZRSessionPages.h"

#include <vector>

#include "platform/base/ObserverToken.h"
#include "session/AppModel.h"
#include "ui/zr/ZRAdviceModelCard.h"
#include "ui/zr/ZRPineappleSettingsCard.h"
#include "ui/zr/ZRPlatformCard.h"
#include "ui/zr/ZRRunStatusPage.h"
#include "ui/zr/ZRSquidSettingsCard.h"

namespace tabloom {
namespace {

// A page that refreshes its inner page whenever a watched value is published.
class WatchedPage final : public PageModel {
public:
    WatchedPage(std::shared_ptr<PageModel> inner, std::function<void()> refresh)
        : inner_(std::move(inner)), refresh_(std::move(refresh)) {
        // Re-raises the inner page's change notices as the wrapper's own, so a view bound to the
        // wrapper sees each card update.
        inner_->setOnChange([this] { notifyChanged(); });
    }

    template <class... Values>
    void watch(Values&... values) {
        (tokens_.push_back(values.observe([refresh = refresh_](const auto&) { refresh(); })), ...);
    }

    ViewState snapshot() const override { return inner_->snapshot(); }
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) override {
        inner_->perform(action, arguments);
    }

private:
    std::shared_ptr<PageModel> inner_;
    // Each observer gets its own copy of this function, so observers call refresh without going
    // through the wrapper.
    std::function<void()> refresh_;
    // Last: observations stop before the inner page goes.
    std::vector<plat::ObserverToken> tokens_;
};

// The binding state is not published on its own; each of its changes comes
// with a published change of the local status, the platform, the session or
// the sign-in, so pages that show it watch those as well.
ZRPlatformCardInput platformInput(const AppModel& model, const Game& game) {
    ZRPlatformCardInput input;
    input.platforms = game.platforms;
    input.platform = *model.platform;
    input.canChangePlatform = model.canChangePlatform();
    input.loginBusy = *model.loginBusy;
    // Pending while the model names a platform being bound; an empty binding error means no
    // failure to show.
    input.bindingPending = model.bindingPlatform().has_value();
    input.bindingError = model.bindingError();
    return input;
}

ZRRunStatusInput runStatusInput(const AppModel& model) {
    ZRRunStatusInput input;
    // The tags come from zrRunStatus; the other three fields are published values read as they
    // stand.
    input.run = zrRunStatus(model);
    input.serverBase = *model.serverBase;
    input.guidance = *model.guidance;
    input.receiverError = *model.receiverError;
    return input;
}

std::shared_ptr<PageModel> platformCard(const std::shared_ptr<AppModel>& model, const ViewState& arguments) {
    // Looks the game up among the open games by the "gameID" argument; an unknown or closed game
    // gives nullptr, which makeZRSessionPage passes on.
    const auto game = GameCatalog::openGameById(textNamed(arguments, "gameID"), GameCatalog::openPlatformKeys());
    if (!game) return nullptr;
    auto card = std::make_shared<ZRPlatformCardPage>(platformInput(*model, *game),
                                                     [weak = std::weak_ptr(model)](const std::string& key) {
                                                         if (auto m = weak.lock()) m->updatePlatform(key);
                                                     });
    // The raw card pointer stays valid because the wrapper holds the same card in inner_. The game
    // is captured by value, so a refresh does not search the catalog again.
    auto page = std::make_shared<WatchedPage>(card, [card = card.get(), weak = std::weak_ptr(model), game = *game] {
        if (auto m = weak.lock()) card->update(platformInput(*m, game));
    });
    // Besides the platform, these include the values whose changes come with every change of the
    // unpublished binding state.
    page->watch(model->platform, model->broadcasting, model->sessionID, model->loginBusy, model->hud,
                model->loginRequired, model->uplinkState, model->loginMessage);
    return page;
}

std::shared_ptr<PageModel> adviceModelCard(const std::shared_ptr<AppModel>& model) {
    // The same reader builds the first input and every refreshed one, so both take the same two
    // fields.
    const auto input = [](const AppModel& m) { return ZRAdviceModelInput{*m.selectedAdviceModel, *m.activeAdviceModel}; };
    auto card = std::make_shared<ZRAdviceModelCardPage>(input(*model), [weak = std::weak_ptr(model)](AdviceModelSetting choice) {
        if (auto m = weak.lock()) m->selectAdviceModel(choice);
    });
    auto page = std::make_shared<WatchedPage>(card, [card = card.get(), weak = std::weak_ptr(model), input] {
        if (auto m = weak.lock()) card->update(input(*m));
    });
    page->watch(model->selectedAdviceModel, model->activeAdviceModel);
    return page;
}

std::shared_ptr<PageModel> pineappleCard(const std::shared_ptr<AppModel>& model) {
    const auto input = [](const AppModel& m) { return ZRPineappleInput{*m.pineappleSettings, *m.pineappleAiLevelMessage}; };
    ZRPineappleActions actions;
    actions.setSettings = [weak = std::weak_ptr(model)](const PineappleSettings& settings) {
        if (auto m = weak.lock()) m->setPineappleSettings(settings);
    };
    // The message is the page's to clear.
    actions.clearAiLevelMessage = [weak = std::weak_ptr(model)] {
        // Clearing writes an empty message into the model's published value rather than into the
        // card.
        if (auto m = weak.lock()) m->pineappleAiLevelMessage.set("");
    };
    auto card = std::make_shared<ZRPineappleSettingsCardPage>(input(*model), std::move(actions));
    auto page = std::make_shared<WatchedPage>(card, [card = card.get(), weak = std::weak_ptr(model), input] {
        if (auto m = weak.lock()) card->update(input(*m));
    });
    page->watch(model->pineappleSettings, model->pineappleAiLevelMessage);
    return page;
}

std::shared_ptr<PageModel> squidCard(const std::shared_ptr<AppModel>& model) {
    const auto input = [](const AppModel& m) {
        // broadcasting and sessionID feed the card's broadcast line; platform chooses between the
        // chain and the table.
        return ZRSquidInput{*m.platform, *m.squidManual, *m.aaSquid, *m.broadcasting, *m.sessionID};
    };
    ZRSquidActions actions;
    actions.setSquidManual = [weak = std::weak_ptr(model)](const SquidManualSettings& settings) {
        if (auto m = weak.lock()) m->setSquidManual(settings);
    };
    actions.setAaSquid = [weak = std::weak_ptr(model)](const AaSquidSettings& settings) {
        if (auto m = weak.lock()) m->setAaSquid(settings);
    };
    auto card = std::make_shared<ZRSquidSettingsCard>(input(*model), std::move(actions));
    auto page = std::make_shared<WatchedPage>(card, [card = card.get(), weak = std::weak_ptr(model), input] {
        if (auto m = weak.lock()) card->update(input(*m));
    });
    // Watches exactly the five values the reader takes.
    page->watch(model->platform, model->squidManual, model->aaSquid, model->broadcasting, model->sessionID);
    return page;
}

std::shared_ptr<PageModel> runStatus(const std::shared_ptr<AppModel>& model) {
    auto status = std::make_shared<ZRRunStatusPage>(runStatusInput(*model));
    auto page = std::make_shared<WatchedPage>(status, [status = status.get(), weak = std::weak_ptr(model)] {
        if (auto m = weak.lock()) status->update(runStatusInput(*m));
    });
    // Eleven values: serverBase, guidance and receiverError for the banners; broadcasting,
    // pipActive and uplinkState for the tags; and hud, platform, sessionID, loginRequired and
    // loginMessage, whose changes come with each change of the binding.
    page->watch(model->broadcasting, model->pipActive, model->uplinkState, model->serverBase, model->guidance,
                model->receiverError, model->hud, model->platform, model->sessionID, model->loginRequired,
                model->loginMessage);
    return page;
}

}  // namespace

ZRRunStatus zrRunStatus(const AppModel& model) {
    ZRRunStatus run;
    run.recording = *model.broadcasting;
    run.pipActive = *model.pipActive;
    run.uplink = *model.uplinkState;
    run.bindingPending = model.bindingPlatform().has_value();
    // Any non-empty binding error counts as a failed binding.
    run.bindingFailed = !model.bindingError().empty();
    return run;
}

std::shared_ptr<PageModel> makeZRSessionPage(const std::string& name, const std::shared_ptr<AppModel>& model,
                                             const ViewState& arguments) {
    // A null model gives nullptr for every name, before any name is compared.
    if (!model) return nullptr;
    if (name == "ZRPlatformCardPage") return platformCard(model, arguments);
    if (name == "ZRAdviceModelCardPage") return adviceModelCard(model);
    if (name == "ZRPineappleSettingsCardPage") return pineappleCard(model);
    if (name == "ZRSquidSettingsCard") return squidCard(model);
    if (name == "ZRRunStatusPage") return runStatus(model);
    // Names must match one of the five exactly; anything else gives nullptr.
    return nullptr;
}

}  // namespace tabloom
