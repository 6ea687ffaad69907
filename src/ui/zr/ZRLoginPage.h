#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/common/ModelWatch.h"
#include "ui/common/PageModel.h"
#include "ui/zr/ZRLoginNote.h"
#include "ui/zr/ZRTone.h"

namespace tabloom {

class AppModel;

// The ZR sign-in screen: the typed texts, the last button pressed and the
// focused field are the screen's; every request, message, countdown and busy
// flag is the model's.
class ZRLoginPage final : public PageModel {
public:
    enum class Action { send, login };
    enum class Field { email, code };

    explicit ZRLoginPage(std::shared_ptr<AppModel> model);

    ViewState snapshot() const override;
    // "shown", "setEmail" [text], "setCode" [text], "send", "login" (each
    // only while its button is enabled), "focus" ["email" | "code" | ""] (the
    // user moved it), "submitEmail" (the e-mail's return key: sends where
    // "send" would, then on to the code), "tapBackground".
    void perform(const std::string& action, const std::vector<ViewValue>& arguments) override;

    ZRLoginNote note() const;
    bool sending() const;
    bool loggingIn() const;
    bool sendFailed() const;
    std::string sendTitle() const;
    std::optional<ZRTone> sendTone() const;
    bool sendEnabled() const;
    bool loginEnabled() const;
    const std::optional<Field>& focus() const { return focus_; }

private:
    void shown();
    void send();

    std::shared_ptr<AppModel> model_;
    std::string email_;
    std::string code_;
    std::optional<Action> lastAction_;
    std::optional<Field> focus_;
    ModelWatch watch_{[this] { notifyChanged(); }};
};

}  // namespace tabloom
