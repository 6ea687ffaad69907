/*
 * Backs the QV home page: the single game entry, which appears only while platform "hh" is in the
 * model's open set, plus three page-local flags for the pushed session page, the account sheet and
 * the guide. perform flips those flags and redraws, and model changes arrive through the watch.
 */
#include "ui/qv/QVHomePage.h"

#include "session/AppModel.h"

namespace tabloom {

QVHomePage::QVHomePage(std::shared_ptr<AppModel> model, std::function<bool(const std::string&)> enterGame)
    : model_(std::move(model)), enterGame_(std::move(enterGame)) {
    watch_.watch(model_->openPlatforms, model_->accountName, model_->gasKnown, model_->gas);
}

// Read as the page draws, so the way in appears and goes with the open set.
bool QVHomePage::hhOpen() const { return model_->openPlatforms->count(platformKey) > 0; }

ViewState QVHomePage::snapshot() const {
    return {{"hhOpen", hhOpen()},
            {"session", session_},
            {"account", account_},
            {"guide", guide_},
            {"accountName", *model_->accountName},
            {"balance", *model_->gasKnown ? std::to_string(*model_->gas) : std::string("—")}};
}

void QVHomePage::perform(const std::string& action, const std::vector<ViewValue>&) {
    if (action == "enter") {
        // The session page is marked pushed only after the injected callback agrees; a closed
        // platform or a refusal leaves the page unchanged and not redrawn.
        if (!hhOpen() || !enterGame_ || !enterGame_(gameID)) return;
        session_ = true;
    } else if (action == "pop") {
        session_ = false;
    } else if (action == "openAccount") {
        account_ = true;
    } else if (action == "closeAccount") {
        account_ = false;
    } else if (action == "refreshBalance") {
        model_->fetchProfile();
    } else if (action == "openGuide") {
        guide_ = true;
    } else if (action == "closeGuide") {
        guide_ = false;
    } else if (action == "signOut") {
        // The sheet goes first, so it cannot stay over the sign-in page.
        account_ = false;
        notifyChanged();
        model_->requireLogin("已退出登录");
        return;
    } else {
        return;
    }
    notifyChanged();
}

}  // namespace tabloom
