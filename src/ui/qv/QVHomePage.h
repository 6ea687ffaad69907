#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/common/ModelWatch.h"
#include "ui/common/PageModel.h"

namespace tabloom {

class AppModel;

// The QV home page: one game on one platform, shown only while "hh" is open,
// with the account sheet, the first-use guide and the pushed session page.
class QVHomePage final : public PageModel {
public:
    static constexpr const char* gameID = "pineapple";
    static constexpr const char* platformKey = "hh";

    // `enterGame`: true when the game's page may open.
    QVHomePage(std::shared_ptr<AppModel> model, std::function<bool(const std::string& gameID)> enterGame);

    ViewState snapshot() const override;
    // "enter", "pop", "openAccount", "closeAccount", "refreshBalance",
    // "signOut", "openGuide", "closeGuide".
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) override;

    bool sessionPushed() const { return session_; }
    bool accountShown() const { return account_; }

private:
    bool hhOpen() const;

    std::shared_ptr<AppModel> model_;
    std::function<bool(const std::string&)> enterGame_;
    bool session_ = false;
    bool account_ = false;
    bool guide_ = false;
    ModelWatch watch_{[this] { notifyChanged(); }};
};

}  // namespace tabloom
