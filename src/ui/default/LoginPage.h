#pragma once

#include <memory>

#include "ui/common/EmailCodeLoginPage.h"

namespace tabloom {

// The default sign-in page: any address typed enables its buttons; the model
// then answers.
class LoginPage final : public EmailCodeLoginPage {
public:
    explicit LoginPage(std::shared_ptr<AppModel> model);

    ViewState snapshot() const override;

    bool sendEnabled() const override;
    bool loginEnabled() const override;
};

}  // namespace tabloom
