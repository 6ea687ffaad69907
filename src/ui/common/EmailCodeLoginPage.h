#pragma once

#include <memory>
#include <string>

#include "ui/common/ModelWatch.h"
#include "ui/common/PageModel.h"

namespace tabloom {

class AppModel;

// A sign-in page by e-mail and code: the two typed texts and the focused
// field are the page's, every request, message, countdown and busy flag is
// the model's. Each brand's page gives its buttons' rules and its snapshot.
class EmailCodeLoginPage : public PageModel {
public:
    // "shown", "setEmail" [text], "setCode" [text], "sendCode", "login"
    // (each only while its button is enabled), "focus" ["email" | "code" |
    // ""] (the user moved the keyboard), "submitEmail" (the e-mail's return
    // key: sends where "sendCode" would and moves on to the code only once a
    // code is on its way; else nothing, so what is typed next stays in the
    // e-mail field).
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) final;

protected:
    explicit EmailCodeLoginPage(std::shared_ptr<AppModel> model);

    virtual bool sendEnabled() const = 0;
    virtual bool loginEnabled() const = 0;

    std::shared_ptr<AppModel> model_;
    std::string email_;
    std::string code_;
    // The field with the keyboard, as the view reports it and Return moves it.
    std::string focus_;

private:
    ModelWatch watch_{[this] { notifyChanged(); }};
};

}  // namespace tabloom
