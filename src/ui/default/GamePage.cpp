/*
 * Builds the view state of one game's page from the shared AppModel and answers the page's
 * actions. The constructor subscribes a ModelWatch to every model value the cards read, so any
 * change re-notifies the view. snapshot then rebuilds everything from scratch: cardInput gathers
 * what the card rules need, gameCards picks the list, and putControl, putTableSetup and putGuide
 * fill their cards' keys. The page's own state is only the example-sheet flag; finishing a guide
 * goes back to the model through finishGuide.
 */
#include "ui/default/GamePage.h"

#include "core/GameCatalog.h"
#include "overlay/OverlayController.h"
#include "session/AppModel.h"
#include "ui/common/BroadcastStarter.h"
#include "ui/common/LineBreaks.h"
#include "ui/common/RecordFailure.h"
#include "ui/default/ControlCard.h"
#include "ui/default/PipGuideContent.h"
#include "ui/default/TableSetupCard.h"

namespace tabloom {

GamePage::GamePage(Dependencies dependencies) : deps_(std::move(dependencies)) {
    // makeDefaultGamePage builds this page only after checking that the environment's model is
    // set, so the model is dereferenced here without a check.
    AppModel& m = *deps_.model;
    // The mahjong status line reads the sign-in, server and session values too.
    watch_.watch(m.platform, m.openPlatforms, m.broadcasting, m.pipActive, m.pipMinimized, m.pipGuideDone,
                 m.pipStripGuideDone, m.pipDdzGuideDone, m.pipMajsoulGuideDone, m.advice, m.adviceTransport,
                 m.loginRequired, m.serverBase, m.uplinkState, m.gatewayError, m.sessionID, m.captureFailure);
    // The mahjong status shows the binding, which is not published; its end publishes one of these.
    watch_.watch(m.hud, m.loginMessage);
}

GameCardInput GamePage::cardInput() const {
    const AppModel& m = *deps_.model;
    GameCardInput input;
    input.platform = *m.platform;
    // The game counts as open when the catalog finds the page's gameID among the games of the
    // currently open platform keys.
    input.gameOpen = GameCatalog::openGameById(deps_.gameID, GameCatalog::openPlatformKeys()).has_value();
    input.pipActive = *m.pipActive;
    // Brace order follows PipGuideFlags' fields: block, strip, ddz, majsoul.
    input.guidesDone = {*m.pipGuideDone, *m.pipStripGuideDone, *m.pipDdzGuideDone, *m.pipMajsoulGuideDone};
    input.environment = deps_.environment;
    input.advice = *m.advice;
    return input;
}

ViewState GamePage::snapshot() const {
    const AppModel& m = *deps_.model;
    const GameCardInput input = cardInput();
    // Looked up again only for the title. An id that is not among the open games gives an empty
    // title, while the cards still come from the input.
    const auto game = GameCatalog::openGameById(deps_.gameID, GameCatalog::openPlatformKeys());
    std::vector<std::string> cards;
    for (GameCard card : gameCards(input)) cards.push_back(gameCardName(card));
    ViewState state{{"title", game ? game->title : std::string()},
                    {"gameID", deps_.gameID},
                    {"cards", cards},
                    // The gateway's advice, drawn; the model keeps what was sent.
                    {"advice", LineBreaks::sentence(*m.advice)},
                    {"adviceTransport", *m.adviceTransport}};
    // The control and table-setup keys are written on every snapshot, whether or not their cards
    // are in the list.
    putControl(state);
    putTableSetup(state);
    const auto guide = pipGuideCardFor(input);
    // guideCard is always set, to an empty string when no guide applies. The guide's own keys are
    // written only when there is one.
    state["guideCard"] = guide ? pipGuideCardName(*guide) : std::string();
    if (guide) putGuide(state, *guide);
    return state;
}

void GamePage::putControl(ViewState& state) const {
    const AppModel& m = *deps_.model;
    const ControlCardTexts texts = controlCardTexts({*m.platform, *m.broadcasting, *m.pipActive, deps_.displayName});
    state["broadcasting"] = *m.broadcasting;
    state["recordTitle"] = texts.recordTitle;
    state["recordDetail"] = drawnStepText(texts.recordDetail);
    state["recordLabel"] = texts.recordLabel;
    state["recordFailure"] = recordFailureLine(*m.broadcasting, *m.captureFailure);
    state["switchTitle"] = texts.switchTitle;
    state["switchDetail"] = drawnStepText(texts.switchDetail);
    state["showMajsoulStatus"] = texts.showsMajsoulStatus;
    // The mahjong status is computed only when the texts ask for it; otherwise the key is an empty
    // string.
    state["majsoulStatus"] =
        texts.showsMajsoulStatus ? drawnStepText(m.majsoulStatus()) : std::string();
    state["pipActive"] = *m.pipActive;
    state["overlayTitle"] = texts.overlayTitle;
    state["overlayDetail"] = drawnStepText(texts.overlayDetail);
    state["overlayLabel"] = texts.overlayLabel;
}

void GamePage::putTableSetup(ViewState& state) const {
    const TableSetupContent content = tableSetupContent(*deps_.model->platform);
    std::vector<std::string> titles, values;
    // titles and values stay index-aligned, one pair per requirement, in the content's order.
    for (const auto& [title, value] : content.requirements) {
        titles.push_back(title);
        values.push_back(drawnStepText(value));
    }
    state["setupIntro"] = drawnStepText(content.intro);
    state["requirementTitles"] = titles;
    state["requirementValues"] = values;
    state["exampleShown"] = showDisplayProfileExample_;
    state["exampleTitle"] = content.exampleTitle;
    // Two-entry arrays, with the wrong example first and the right one second, for both pictures
    // and labels.
    state["examplePictures"] = std::vector<std::string>{content.wrong.picture, content.right.picture};
    state["exampleLabels"] = std::vector<std::string>{content.wrong.label, content.right.label};
    state["exampleEntry"] = drawnStepText(content.entry);
}

void GamePage::putGuide(ViewState& state, PipGuideCard card) const {
    const PipGuideContent content = pipGuideContent(card);
    std::vector<std::string> titles, details, trailing;
    for (const PipGuideStep& step : content.steps) {
        titles.push_back(drawnStepText(step.title));
        details.push_back(drawnStepText(step.detail));
        // Each step ends either in the pinch chip or in the done button, marked per index.
        trailing.push_back(step.pinch ? "pinch" : "done");
    }
    state["guideTitle"] = drawnStepText(content.title);
    state["guideStepTitles"] = titles;
    state["guideStepDetails"] = details;
    state["guideStepTrailing"] = trailing;
    state["guideFooter"] = drawnStepText(content.footer);
    // pipMinimized is written only when a guide card is shown.
    state["pipMinimized"] = *deps_.model->pipMinimized;
}

// Arguments are ignored and unknown actions do nothing. Only the example actions notify directly,
// because that flag lives in the page and no model watch sees it.
void GamePage::perform(const std::string& action, const std::vector<ViewValue>&) {
    if (action == "record") {
        // Without a starter, record does nothing.
        if (deps_.starter) deps_.starter->raise();
    } else if (action == "toggleOverlay") {
        // The window's own state decides; the label follows the model's.
        if (!deps_.overlay) return;
        if (deps_.overlay->isActive())
            deps_.overlay->stop();
        else
            deps_.overlay->start();
    } else if (action == "showExample" || action == "hideExample") {
        showDisplayProfileExample_ = action == "showExample";
        notifyChanged();
    } else if (action == "finishGuide") {
        finishGuide();
    }
}

void GamePage::finishGuide() {
    // Recomputes the guide from the current model values, so the finish call matches the card on
    // screen when the action arrives. With the window down or the guide already done, nothing
    // happens.
    const auto guide = pipGuideCardFor(cardInput());
    if (!guide) return;
    AppModel& m = *deps_.model;
    switch (*guide) {
        case PipGuideCard::block: m.finishPipGuide(); break;
        case PipGuideCard::strip: m.finishPipStripGuide(); break;
        case PipGuideCard::ddz: m.finishPipDdzGuide(); break;
        case PipGuideCard::majsoul: m.finishPipMajsoulGuide(); break;
    }
}

}  // namespace tabloom
