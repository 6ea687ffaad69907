/*
 * Tests how BroadcastStarter derives its extension identifier from the bundle, and how
 * BroadcastPicker turns trigger changes into presses. A picker presses once for each new trigger
 * value it sees and takes the current value as already seen when it is built. A failed press
 * switches the starter to the manual row. Views reach both objects by action names. A launcher
 * press declines to start a capture while the link is busy or the listener has failed. Picker
 * tests run on a ManualScheduler main queue, so deferred work happens only at runUntilIdle.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/base/ManualScheduler.h"
#include "platform/process/BroadcastLauncher.h"
#include "support/ScopedBundle.h"
#include "ui/common/BroadcastPicker.h"
#include "ui/common/BroadcastStarter.h"

namespace tabloom {
namespace {

TEST(BroadcastStarter, TheExtensionIdentifierFallsBackToTheBundleIdentifier) {
    struct Case {
        plat::Bundle::Dictionary values;
        const char* expected;
    };
    // Only a non-empty string BroadcastExtensionID is used. A missing, empty or non-string entry
    // falls back to CFBundleIdentifier plus ".broadcast", and an empty bundle leaves just
    // ".broadcast".
    const Case cases[] = {
        {{{"BroadcastExtensionID", std::string("com.example.cap")}, {"CFBundleIdentifier", std::string("com.example")}},
         "com.example.cap"},
        {{{"CFBundleIdentifier", std::string("com.example")}}, "com.example.broadcast"},
        {{{"BroadcastExtensionID", std::string("")}, {"CFBundleIdentifier", std::string("com.example")}},
         "com.example.broadcast"},
        {{{"BroadcastExtensionID", std::int64_t{7}}, {"CFBundleIdentifier", std::string("com.example")}},
         "com.example.broadcast"},
        {{}, ".broadcast"},
    };
    for (const auto& c : cases) {
        test::ScopedBundle bundle(c.values);
        const BroadcastStarter starter;
        EXPECT_EQ(starter.extensionID(), c.expected);
        // A fresh starter has trigger 0 and does not ask for a manual tap.
        EXPECT_EQ(starter.trigger(), 0);
        EXPECT_FALSE(starter.needsManualTap());
    }
}

// The picker with a press that counts and answers as told, on a main queue
// in virtual time.
class BroadcastPickerTest : public ::testing::Test {
protected:
    BroadcastPickerTest() { plat::setMainQueue(scheduler.makeQueue("tabloom.main")); }
    ~BroadcastPickerTest() override { plat::setMainQueue(nullptr); }

    BroadcastPicker makePicker() {
        // The press returns nullopt for success and a string, here empty, for failure, as
        // `pressWorks` says.
        return BroadcastPicker(starter, [this]() -> std::optional<std::string> {
            ++presses;
            if (pressWorks) return std::nullopt;
            return "";
        });
    }

    plat::ManualScheduler scheduler;
    std::shared_ptr<BroadcastStarter> starter = std::make_shared<BroadcastStarter>();
    int presses = 0;
    bool pressWorks = true;
};

TEST_F(BroadcastPickerTest, PressesOnceForEachChangeItSees) {
    BroadcastPicker picker = makePicker();
    // A trigger equal to the last one seen, 0 at first, makes no press.
    picker.update(0);
    picker.update(0);
    EXPECT_EQ(presses, 0);

    starter->raise();
    picker.update(starter->trigger());
    picker.update(starter->trigger());
    EXPECT_EQ(presses, 1);

    // Raised twice before one update: one press.
    starter->raise();
    starter->raise();
    picker.update(starter->trigger());
    EXPECT_EQ(presses, 2);
    // The trigger counts raises, 1 + 2 = 3, and the picker records the value it pressed for.
    EXPECT_EQ(picker.lastTrigger(), 3);
}

TEST_F(BroadcastPickerTest, APickerBornAfterPressesWaitsForTheNextOne) {
    for (int i = 0; i < 3; ++i) starter->raise();
    BroadcastPicker picker = makePicker();
    // Built after three raises, the picker takes 3 as already seen, so update(3) makes no press.
    EXPECT_EQ(picker.lastTrigger(), 3);
    picker.update(3);
    EXPECT_EQ(presses, 0);
    starter->raise();
    picker.update(4);
    EXPECT_EQ(presses, 1);
}

TEST_F(BroadcastPickerTest, AFailedPressSwitchesToTheManualRowOnALaterTurnAndIsNotRetried) {
    pressWorks = false;
    BroadcastPicker picker = makePicker();
    int changes = 0;
    starter->setOnChange([&] { ++changes; });
    starter->raise();
    picker.update(1);
    // The switch to the manual row waits for a scheduler turn. The second update(1) makes no
    // retry, so presses stays at 1.
    EXPECT_FALSE(starter->needsManualTap());
    scheduler.runUntilIdle();
    EXPECT_TRUE(starter->needsManualTap());
    picker.update(1);
    EXPECT_EQ(presses, 1);

    // The manual row's picker fails too: the flag stays, with no new change.
    picker.tap();
    scheduler.runUntilIdle();
    EXPECT_TRUE(starter->needsManualTap());
    EXPECT_EQ(changes, 2);
}

TEST_F(BroadcastPickerTest, ViewsReachTheStarterAndThePickerByActionNames) {
    BroadcastPicker picker = makePicker();
    starter->perform("raise", {});
    EXPECT_EQ(std::get<std::int64_t>(starter->snapshot().at("trigger")), 1);
    // A view's number arrives as a double.
    picker.perform("update", {1.0});
    picker.perform("update", {std::string("2")});
    picker.perform("tap", {});
    EXPECT_EQ(presses, 2);
}

TEST_F(BroadcastPickerTest, ALauncherPressStartsNoSecondCaptureAndSaysABroadcastStartedElsewhere) {
    auto launcher = std::make_shared<plat::BroadcastLauncher>("/bin/sleep", std::vector<std::string>{"30"});
    bool linkBusy = true;
    // /bin/sleep 30 gives a child that stays running long enough to observe. The lambda tells
    // launcherPress whether the link is already streaming.
    BroadcastPicker picker(starter, BroadcastPicker::launcherPress(launcher, [&] { return linkBusy; }));

    picker.tap();
    scheduler.runUntilIdle();
    // With the link busy and no capture of its own running, nothing starts, and the manual row
    // shows the started-elsewhere notice.
    EXPECT_FALSE(launcher->runningPid());
    EXPECT_TRUE(starter->needsManualTap());
    EXPECT_EQ(std::get<std::string>(starter->snapshot().at("notice")), BroadcastPicker::startedElsewhereNotice);

    // Once that broadcast is over, a press starts one of the program's own.
    linkBusy = false;
    picker.tap();
    scheduler.runUntilIdle();
    EXPECT_TRUE(launcher->runningPid());
    EXPECT_EQ(starter->notice(), "");

    // Streaming now, it is the one the next press stops.
    linkBusy = true;
    // Its own capture is running, so this press stops it even though the link reads busy, and no
    // notice is set.
    picker.tap();
    scheduler.runUntilIdle();
    EXPECT_EQ(starter->notice(), "");
    // The child exits asynchronously, so the test polls for up to 10 s in 20 ms steps.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (launcher->runningPid() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(launcher->runningPid());
}

TEST_F(BroadcastPickerTest, ALauncherPressStartsNoCaptureWhileTheLoopbackListenerHasFailed) {
    auto launcher = std::make_shared<plat::BroadcastLauncher>("/bin/sleep", std::vector<std::string>{"30"});
    std::string listenerFailure = "回环监听启动失败:Address already in use";
    // The third argument reports the listener's failure. Non-empty text blocks the start and
    // becomes the starter's notice.
    BroadcastPicker picker(starter, BroadcastPicker::launcherPress(
                                        launcher, [] { return false; }, [&] { return listenerFailure; }));

    // A capture would stream to whoever holds the port: none starts, and the
    // row says why in place of its instruction.
    picker.tap();
    scheduler.runUntilIdle();
    EXPECT_FALSE(launcher->runningPid());
    EXPECT_TRUE(starter->needsManualTap());
    EXPECT_EQ(starter->notice(), listenerFailure);

    listenerFailure.clear();
    picker.tap();
    scheduler.runUntilIdle();
    EXPECT_TRUE(launcher->runningPid());
    EXPECT_EQ(starter->notice(), "");
    // Stops the sleeping child so it does not outlive the test.
    launcher->endChild();
}

// A capture program that cannot start is a failed capture the page shows
// from the model, not a picker to press by hand: the record control stays.
TEST_F(BroadcastPickerTest, ALauncherPressWhoseProgramCannotStartLeavesTheRecordControlAsItIs) {
    // The path cannot be executed, so the launch fails: no child runs, and neither the manual row
    // nor a notice appears.
    auto launcher = std::make_shared<plat::BroadcastLauncher>("/nonexistent/tabloom_broadcast", std::vector<std::string>{});
    BroadcastPicker picker(starter, BroadcastPicker::launcherPress(launcher, [] { return false; }));
    picker.tap();
    scheduler.runUntilIdle();
    EXPECT_FALSE(launcher->runningPid());
    EXPECT_FALSE(starter->needsManualTap());
    EXPECT_EQ(starter->notice(), "");
}

}  // namespace
}  // namespace tabloom
