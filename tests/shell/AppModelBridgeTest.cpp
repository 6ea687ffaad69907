/*
 * Tests that AppModelBridge mirrors the model's published values and announces changes through Qt
 * signals. Changes are announced only once the fixture's scheduler runs queued work. A nullopt
 * session ID becomes an empty string, and a nullopt expiry becomes an invalid date.
 */
#include <gtest/gtest.h>

#include "session/ModelFixture.h"
#include "shell/AppModelBridge.h"

namespace tabloom {
namespace {

TEST(AppModelBridge, AnnouncesEachPublishedChangeWithItsValue) {
    test::ModelFixture fixture;
    auto model = fixture.makeModel();
    // Drains the model's start-up work before the bridge exists, so the counters below start from
    // zero.
    fixture.scheduler.runUntilIdle();
    AppModelBridge bridge(model);
    int loginChanges = 0;
    int platformsChanges = 0;
    QObject::connect(&bridge, &AppModelBridge::loginRequiredChanged, [&] { ++loginChanges; });
    QObject::connect(&bridge, &AppModelBridge::openPlatformsChanged, [&] { ++platformsChanges; });

    const bool initial = bridge.loginRequired();
    model->loginRequired.set(!initial);
    EXPECT_EQ(loginChanges, 0) << "announced on a later turn of the main queue";
    model->openPlatforms.set({"wpk", "aa"});
    model->sessionID.set(std::string("s-1"));
    model->accountName.set("玩家@example.com");
    model->loginExpiry.set(AppModel::Date(std::chrono::milliseconds(1'767'225'600'000)));
    fixture.scheduler.runUntilIdle();

    EXPECT_EQ(loginChanges, 1);
    EXPECT_EQ(platformsChanges, 1);
    EXPECT_EQ(bridge.loginRequired(), !initial);
    // The platforms set as wpk, aa are read back as aa, wpk.
    EXPECT_EQ(bridge.openPlatforms(), (QStringList{"aa", "wpk"}));
    EXPECT_EQ(bridge.sessionID(), "s-1");
    EXPECT_EQ(bridge.accountName(), QString::fromUtf8("玩家@example.com"));
    EXPECT_EQ(bridge.loginExpiry().toMSecsSinceEpoch(), 1'767'225'600'000);

    model->sessionID.set(std::nullopt);
    model->loginExpiry.set(std::nullopt);
    fixture.scheduler.runUntilIdle();
    EXPECT_TRUE(bridge.sessionID().isEmpty());
    EXPECT_FALSE(bridge.loginExpiry().isValid());
}

TEST(AppModelBridge, AComputedValueIsAnnouncedWhenAnyOfItsInputsChanges) {
    test::ModelFixture fixture;
    auto model = fixture.makeModel();
    fixture.scheduler.runUntilIdle();
    AppModelBridge bridge(model);
    int changes = 0;
    QObject::connect(&bridge, &AppModelBridge::canChangePlatformChanged, [&] { ++changes; });

    model->broadcasting.set(true);
    fixture.scheduler.runUntilIdle();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(bridge.canChangePlatform());

    model->broadcasting.set(false);
    model->loginBusy.set(true);
    model->sessionID.set(std::string("s-2"));
    fixture.scheduler.runUntilIdle();
    // Three input sets in one turn give three announcements, from 1 to 4, though the value is
    // false before and after: nothing coalesces or filters them by value.
    EXPECT_EQ(changes, 4);
    EXPECT_FALSE(bridge.canChangePlatform());

    model->loginBusy.set(false);
    model->sessionID.set(std::nullopt);
    fixture.scheduler.runUntilIdle();
    // The value is true only once broadcasting, loginBusy and the session ID are all clear.
    EXPECT_TRUE(bridge.canChangePlatform());
}

}  // namespace
}  // namespace tabloom
