#pragma once

#include <memory>

#include "ui/common/EmailCodeLoginPage.h"

namespace tabloom {

// The QV sign-in page: unlike the default page, both buttons wait for an
// address that reads as an e-mail address.
class QVLoginPage final : public EmailCodeLoginPage {
public:
    explicit QVLoginPage(std::shared_ptr<AppModel> model);

    ViewState snapshot() const override;

private:
    bool sendEnabled() const override;
    bool loginEnabled() const override;
};

}  // namespace tabloom
