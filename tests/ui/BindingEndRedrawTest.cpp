// A device binding is not published; its end publishes the local status,
// the uplink state or the sign-in message. Every page that reads the
// platform lock or the binding redraws on each of those, and then shows
// the lock lifted.
#include <gtest/gtest.h>

#include "session/ModelFixture.h"
#include "ui/common/BroadcastStarter.h"
#include "ui/common/PageCatalog.h"
#include "ui/ViewStateAccess.h"

namespace tabloom {
namespace {

using Access = AppModelTestAccess;

class BindingEndRedraw : public ::testing::Test {
protected:
    BindingEndRedraw() : model(fixture.makeModel()) {
        plat::setMainQueue(fixture.main);
        GameCatalog::openPlatformKeys() = {"wpk", "aa", "jj"};
        model->openPlatforms = PlatformSet{"wpk", "aa", "jj"};
        model->platform = "wpk";
        fixture.scheduler.runUntilIdle();
    }
    ~BindingEndRedraw() override { plat::setMainQueue(nullptr); }

    std::shared_ptr<PageModel> make(const std::string& name) {
        PageEnvironment environment;
        environment.model = model;
        environment.starter = std::make_shared<BroadcastStarter>();
        environment.arguments = {{"gameID", std::string("holdem")}};
        return makePageModel(name, environment);
    }

    test::ModelFixture fixture;
    std::shared_ptr<AppModel> model;
};

TEST_F(BindingEndRedraw, EveryPageShowingTheLockHearsWhatTheEndPublishes) {
    // Each page, and a value of its snapshot that shows the lock.
    const std::pair<std::string, std::string> pages[] = {
        {"HomePage", "showLockNote"},     {"PlatformCardPage", "rowsEnabled"}, {"GamePage", ""},
        {"ZRHomePage", "showLockNote"},   {"ZRPlatformCardPage", "lockNote"},  {"ZRGamePage", "connectionText"},
        {"ZRRunStatusPage", ""},
    };
    const std::pair<const char*, std::function<void()>> publications[] = {
        {"hud", [&] { Access::updateLocalHUD(*model); }},
        {"uplinkState", [&] { model->uplinkState = UplinkState{UplinkState::idle{}}; }},
        {"loginMessage", [&] { model->loginMessage = "设备绑定失败：超时"; }},
    };
    for (const auto& [name, lockKey] : pages) {
        for (const auto& [published, publish] : publications) {
            SCOPED_TRACE(name + " on " + published);
            auto page = make(name);
            ASSERT_NE(page, nullptr);
            // The start of a binding shows in the local status.
            Access::bindingPlatform(*model) = "wpk";
            Access::updateLocalHUD(*model);
            fixture.scheduler.runUntilIdle();
            const ViewState locked = page->snapshot();
            int redraws = 0;
            page->setOnChange([&] { ++redraws; });
            Access::bindingPlatform(*model).reset();
            publish();
            fixture.scheduler.runUntilIdle();
            EXPECT_GE(redraws, 1);
            if (!lockKey.empty()) {
                EXPECT_NE(page->snapshot().at(lockKey), locked.at(lockKey));
            }
        }
    }
}

}  // namespace
}  // namespace tabloom
