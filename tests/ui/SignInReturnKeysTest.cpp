// The sign-in pages of the three skins take the return keys of their fields
// as the buttons' own actions: a request goes out only where that button is
// enabled, whatever the view routed to it. Where the keyboard goes after
// Return in the e-mail field is the page's rule too.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "session/ModelFixture.h"
#include "ui/ViewStateAccess.h"
#include "ui/default/LoginPage.h"
#include "ui/qv/QVLoginPage.h"
#include "ui/zr/ZRLoginPage.h"

namespace tabloom {
namespace {

using test::text;

struct SignInSkin {
    std::string name;
    std::function<std::unique_ptr<PageModel>(std::shared_ptr<AppModel>)> make;
    // The actions of the send button and of the e-mail field's return key.
    std::string send, submitEmail;
};

const SignInSkin signInSkins[] = {
    {"default", [](auto model) { return std::make_unique<LoginPage>(model); }, "sendCode", "submitEmail"},
    {"qv", [](auto model) { return std::make_unique<QVLoginPage>(model); }, "sendCode", "submitEmail"},
    {"zr", [](auto model) { return std::make_unique<ZRLoginPage>(model); }, "send", "submitEmail"},
};

struct Typed {
    std::string email, code;
    bool sent = false;
    int cooldown = 0;
};

// Whether performing `action` on a page in `state` asked the model for anything.
bool asks(const SignInSkin& skin, const Typed& state, const std::string& action) {
    test::ModelFixture fixture;
    const auto model = fixture.makeModel();
    fixture.scheduler.runUntilIdle();
    const auto page = skin.make(model);
    page->perform("setEmail", {state.email});
    page->perform("setCode", {state.code});
    model->verifyCodeSent = state.sent;
    model->verifyCodeCooldown = state.cooldown;
    const std::string message = *model->loginMessage;
    page->perform(action, {});
    // A refused request leaves a message; one that went out is busy.
    return *model->loginBusy || *model->loginMessage != message;
}

TEST(SignInReturnKeys, ARequestGoesOutOnlyWhereItsButtonIsEnabled) {
    struct Case {
        std::string label;
        Typed state;
        bool sends, logsIn;
    };
    const Case cases[] = {
        {"nothing typed", {"", "", false, 0}, false, false},
        {"address, no code mailed", {"walker@example.com", "12", false, 0}, true, false},
        {"code mailed, none typed", {"walker@example.com", "", true, 0}, true, false},
        {"code mailed and typed, counting down", {"walker@example.com", "123456", true, 30}, false, true},
        {"no address, code typed", {"", "123456", true, 0}, false, false},
    };
    for (const SignInSkin& skin : signInSkins) {
        for (const Case& c : cases) {
            SCOPED_TRACE(skin.name + ": " + c.label);
            EXPECT_EQ(asks(skin, c.state, skin.send), c.sends) << "send button";
            EXPECT_EQ(asks(skin, c.state, skin.submitEmail), c.sends) << "return in the e-mail field";
            EXPECT_EQ(asks(skin, c.state, "login"), c.logsIn) << "sign-in button and return in the code field";
        }
    }
}

// Return in the e-mail field, from each state of the field: whether a code
// request reaches the account service and where the keyboard is after. The
// default and QV pages move on only with a code on its way, so that an
// address typed after a refused Return lands in the e-mail field; ZR moves
// on whatever the send did.
TEST(SignInReturnKeys, ReturnInTheEmailFieldMovesOnOnlyWithACodeOnItsWay) {
    struct Case {
        std::string label;
        Typed state;
        bool busy;
        bool goesOut;
        // Where the keyboard is after Return: default, QV, ZR.
        std::string focus[3];
    };
    const std::string valid = "walker@example.com";
    const Case cases[] = {
        {"empty", {"", "", false, 0}, false, false, {"email", "email", "code"}},
        {"blanks only", {"   ", "", false, 0}, false, false, {"email", "email", "code"}},
        {"no domain", {"walker@", "", false, 0}, false, false, {"email", "email", "code"}},
        {"no dot after @", {"walker@example", "", false, 0}, false, false, {"email", "email", "code"}},
        {"a valid address", {valid, "", false, 0}, false, true, {"code", "code", "code"}},
        {"a valid address, counting down", {valid, "", true, 42}, false, false, {"email", "email", "code"}},
        {"a valid address, a request running", {valid, "", false, 0}, true, false, {"email", "email", "code"}},
    };
    for (std::size_t skin = 0; skin < std::size(signInSkins); ++skin) {
        for (const Case& c : cases) {
            SCOPED_TRACE(signInSkins[skin].name + ": " + c.label);
            test::ModelFixture fixture;
            const auto model = fixture.makeModel();
            fixture.scheduler.runUntilIdle();
            const auto page = signInSkins[skin].make(model);
            page->perform("setEmail", {c.state.email});
            model->verifyCodeSent = c.state.sent;
            model->verifyCodeCooldown = c.state.cooldown;
            model->loginBusy = c.busy;
            page->perform("focus", {std::string("email")});
            page->perform("submitEmail", {});
            EXPECT_EQ(std::count(fixture.events.begin(), fixture.events.end(), "sendCode"), c.goesOut ? 1 : 0);
            EXPECT_EQ(text(page->snapshot(), "focus"), c.focus[skin]);
        }
    }
}

// ZR keeps where the keyboard is: return in the e-mail field moves it on to
// the code field whether or not a code could be sent; a refused sign-in leaves it.
TEST(SignInReturnKeys, ZRMovesOnToTheCodeField) {
    test::ModelFixture fixture;
    const auto model = fixture.makeModel();
    fixture.scheduler.runUntilIdle();
    ZRLoginPage page(model);
    for (const std::string email : {"", "walker@example.com"}) {
        page.perform("setEmail", {email});
        page.perform("focus", {std::string("email")});
        page.perform("submitEmail", {});
        EXPECT_EQ(text(page.snapshot(), "focus"), "code") << email;
    }
    page.perform("login", {});
    EXPECT_EQ(text(page.snapshot(), "focus"), "code") << "no code typed: the sign-in was not pressed";
}

}  // namespace
}  // namespace tabloom
