/*
 * Drives a DrivenAppLifecycle by hand from background and records observers' names as they fire,
 * to check which notifications state changes post and how observers leave.
 */
#include "platform/desktop/AppLifecycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabloom::plat {
namespace {

using State = AppLifecycle::State;
using Notification = AppLifecycle::Notification;

class AppLifecycleTest : public ::testing::Test {
protected:
    ObserverToken note(Notification notification, const std::string& name) {
        return lifecycle.observe(notification, [this, name] { heard.push_back(name); });
    }

    DrivenAppLifecycle lifecycle{State::background};
    std::vector<std::string> heard;
};

TEST_F(AppLifecycleTest, StateChangesPostWhatTheyImply) {
    auto a = note(Notification::didBecomeActive, "active");
    auto f = note(Notification::willEnterForeground, "foreground");
    auto t = note(Notification::willTerminate, "terminate");

    lifecycle.setState(State::inactive);
    lifecycle.setState(State::active);
    lifecycle.setState(State::active);
    lifecycle.setState(State::inactive);
    lifecycle.setState(State::background);
    lifecycle.setState(State::active);
    lifecycle.terminate();
    lifecycle.terminate();

    // From background, inactive posts willEnterForeground and reaching active posts
    // didBecomeActive; repeats and downward moves post nothing, and terminate posts only once and
    // leaves the state active.
    EXPECT_EQ(heard, (std::vector<std::string>{"foreground", "active", "foreground", "active", "terminate"}));
    EXPECT_EQ(lifecycle.state(), State::active);
    EXPECT_EQ(static_cast<int>(State::background), 2);
}

TEST_F(AppLifecycleTest, ObserversLeaveWithTheirTokens) {
    auto kept = note(Notification::didBecomeActive, "kept");
    ObserverToken removedByKept;
    // This drops the token registered after it while didBecomeActive is being posted, so "removed"
    // must not run; "gone" leaves when its token dies at the end of the block.
    auto remover = lifecycle.observe(Notification::didBecomeActive, [&] { removedByKept.reset(); });
    removedByKept = note(Notification::didBecomeActive, "removed");
    {
        auto gone = note(Notification::didBecomeActive, "gone");
    }
    lifecycle.setState(State::active);
    EXPECT_EQ(heard, (std::vector<std::string>{"kept"}));
}

}  // namespace
}  // namespace tabloom::plat
