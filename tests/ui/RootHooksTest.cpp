/*
 * Tests RootHooks, which turns sign-in changes, app lifecycle states and root view events into
 * calls on RootActions. RecordingActions logs each call as a string in order, so a test compares
 * the whole sequence. Both setters drain the manual scheduler, so the published value's
 * announcement and the lifecycle change reach the hooks before anything is checked.
 */
#include <gtest/gtest.h>

#include "platform/base/ManualScheduler.h"
#include "platform/desktop/AppLifecycle.h"
#include "ui/common/RootHooks.h"

namespace tabloom {
namespace {

using State = plat::AppLifecycle::State;

struct RecordingActions final : RootActions {
    void startOverlay() override { calls.push_back("start"); }
    void stopOverlay() override { calls.push_back("stop"); }
    void bootstrap() override { calls.push_back("bootstrap"); }
    void endSession(const std::string& reason, bool notifyServer) override {
        calls.push_back("end " + reason + (notifyServer ? " notify" : ""));
    }
    std::vector<std::string> calls;
};

class RootHooksTest : public ::testing::Test {
protected:
    // The parameter lets the signed-out fixture start with sign-in already required.
    explicit RootHooksTest(bool initiallyRequired = false) : loginRequired(main, initiallyRequired) {}

    // Sets the published value and lets its announcement run.
    void setLoginRequired(bool required) {
        loginRequired.set(required);
        scheduler.runUntilIdle();
    }
    void setState(State state) {
        lifecycle.setState(state);
        scheduler.runUntilIdle();
    }

    plat::ManualScheduler scheduler;
    plat::QueuePtr main = scheduler.makeQueue("tabloom.main");
    Published<bool> loginRequired;
    plat::DrivenAppLifecycle lifecycle{State::active};
    std::shared_ptr<RecordingActions> actions = std::make_shared<RecordingActions>();
    // Declared last, so it is built after the published flag, the lifecycle and the actions it
    // takes, since members initialise in declaration order.
    RootHooks hooks{loginRequired, lifecycle, actions};
};

// The root appearing gives the single bootstrap, and the picture-in-picture source appearing gives
// the start.
TEST_F(RootHooksTest, SignedInAtLaunchStartsTheOverlayFromItsSourceAndBootstrapsOnce) {
    hooks.rootAppeared();
    hooks.pipSourceAppeared();
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"bootstrap", "start"}));
}

// Repeating a value adds nothing; only the two real transitions call out, one stop and one start.
TEST_F(RootHooksTest, SigningOutInFrontStopsAtOnceAndSigningInStarts) {
    setLoginRequired(true);
    setLoginRequired(true);
    setLoginRequired(false);
    setLoginRequired(false);
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"stop", "start"}));
}

// While in the background the stop is held back, and it is issued once the state returns to
// active.
TEST_F(RootHooksTest, ASignOutInTheBackgroundStopsAtTheNextActivation) {
    setState(State::background);
    setLoginRequired(true);
    EXPECT_TRUE(actions->calls.empty());
    setState(State::active);
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"stop"}));
}

TEST_F(RootHooksTest, BecomingActiveWhileSignedInStartsNothing) {
    setState(State::inactive);
    setState(State::active);
    EXPECT_TRUE(actions->calls.empty());
}

// A second terminate adds no calls; the session ends with notify set before the overlay stops.
TEST_F(RootHooksTest, TerminationEndsTheSessionThenStopsTheOverlay) {
    lifecycle.terminate();
    lifecycle.terminate();
    scheduler.runUntilIdle();
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"end App 退出 notify", "stop"}));
}

class SignedOutRootHooksTest : public RootHooksTest {
protected:
    SignedOutRootHooksTest() : RootHooksTest(true) {}
};

// While signed out, the source appearing starts nothing and an activation issues a stop; only the
// later sign-in starts the overlay.
TEST_F(SignedOutRootHooksTest, TheSourceViewStartsNothingUntilSignInSucceeds) {
    hooks.pipSourceAppeared();
    setState(State::inactive);
    setState(State::active);
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"stop"}));
    setLoginRequired(false);
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"stop", "start"}));
}

}  // namespace
}  // namespace tabloom
