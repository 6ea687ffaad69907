#include <gtest/gtest.h>

#include "session/ModelFixture.h"

namespace tabloom {
namespace {

using Access = AppModelTestAccess;
using Strings = std::vector<std::string>;

std::string list(const std::string& keys) { return R"({"schema":1,"open_platforms":[)" + keys + "]}"; }

class AppModelOpenPlatformsTest : public ::testing::Test, public test::ModelFixture {
protected:
    AppModelOpenPlatformsTest() {
        defaults->set("tabloom.platform", "wpk");
        makeModel();
    }

    // One refresh answered with `body`.
    void refreshAnswered(const std::string& reason, const std::string& body) {
        model->refreshOpenPlatforms(reason);
        ASSERT_EQ(config.pending.size(), 1u);
        config.answer(body);
        scheduler.runUntilIdle();
    }
};

TEST_F(AppModelOpenPlatformsTest, AFetchedListIsLoggedAndApplied) {
    refreshAnswered("启动", list(R"("wpk","aa","ypk")"));
    EXPECT_EQ(config.pending.size(), 0u);
    EXPECT_EQ(*model->openPlatforms, (PlatformSet{"aa", "jj", "wpk", "ypk"}));
    EXPECT_EQ(GameCatalog::openPlatformKeys(), *model->openPlatforms);
    EXPECT_EQ(*model->platform, "wpk");
    EXPECT_EQ(logLines(), (Strings{"[app] 开放平台(启动) ← 服务器 [wpk,aa,ypk] 生效 [aa,jj,wpk,ypk]"}));
    // Applying a set refreshes the local frame.
    ASSERT_FALSE(overlay->shown.empty());
    EXPECT_EQ(overlay->shown.back().text, "等待开始录屏");

    // The same list again changes nothing and logs only the fetch.
    overlay->shown.clear();
    refreshAnswered("回到前台", list(R"("ypk","aa","wpk")"));
    EXPECT_TRUE(overlay->shown.empty());
    EXPECT_EQ(logLines().back(), "[app] 开放平台(回到前台) ← 服务器 [ypk,aa,wpk] 生效 [aa,jj,wpk,ypk]");
}

TEST_F(AppModelOpenPlatformsTest, AHugePlatformNameIsCutInTheLogAndNotCached) {
    const std::string huge(60000, 'p');
    refreshAnswered("启动", list(R"("wpk",")" + huge + R"(","aa")"));
    EXPECT_EQ(*model->openPlatforms, (PlatformSet{"aa", "jj", "wpk"}));
    const std::string shown = DiagLog::excerpt("wpk," + huge + ",aa");
    EXPECT_EQ(logLines(), (Strings{"[app] 开放平台(启动) ← 服务器 [" + shown + "] 生效 [aa,jj,wpk]"}));
    EXPECT_LT(logLines().back().size(), 1024u);
    for (const auto& [key, value] : defaults->dictionaryRepresentation()) {
        if (key.starts_with("tabloom.openPlatforms.")) {
            EXPECT_EQ(value, (plat::Defaults::Array{"wpk", "aa"})) << key;
        }
    }
}

TEST_F(AppModelOpenPlatformsTest, AFailedFetchKeepsTheSet) {
    model->refreshOpenPlatforms("启动");
    config.fail();
    scheduler.runUntilIdle();
    EXPECT_EQ(*model->openPlatforms, (PlatformSet{"aa", "hh", "jj", "majsoul", "wpk", "ypk"}));
    EXPECT_EQ(logLines(), (Strings{"[app] 开放平台(启动)拉取失败:超时,沿用 [aa,hh,jj,majsoul,wpk,ypk]"}));
}

TEST_F(AppModelOpenPlatformsTest, BusyIsIgnoredAndAChangedServerStartsOver) {
    model->refreshOpenPlatforms("启动");
    // Busy: the first request is still out.
    model->refreshOpenPlatforms("回到前台");
    scheduler.runUntilIdle();
    EXPECT_EQ(config.pending.size(), 1u);
    EXPECT_TRUE(logLines().empty());

    // The server base moves while the first answer is on its way.
    defaults->set("tabloom.serverBase", "ws://127.0.0.2:9000");
    config.answer(list(R"("aa")"));
    scheduler.runUntilIdle();
    EXPECT_TRUE(logLines().empty()) << "an answer for the old server was used";
    EXPECT_EQ(*model->openPlatforms, (PlatformSet{"aa", "hh", "jj", "majsoul", "wpk", "ypk"}));
    ASSERT_EQ(config.pending.size(), 1u);
    EXPECT_EQ(config.pending[0].request.url, "http://127.0.0.2:9000/client/config");

    config.answer(list(R"("hh")"));
    scheduler.runUntilIdle();
    EXPECT_EQ(logLines(), (Strings{"[app] 开放平台(服务器地址已变) ← 服务器 [hh] 生效 [hh,jj]",
                                   "[app] 开放平台变化,平台 wpk → hh"}));
    EXPECT_EQ(*model->platform, "hh");
}

TEST_F(AppModelOpenPlatformsTest, AServerWithoutHttpBaseIsNotAsked) {
    defaults->set("tabloom.serverBase", "");
    model->refreshOpenPlatforms("启动");
    scheduler.runUntilIdle();
    EXPECT_TRUE(config.pending.empty());
    EXPECT_TRUE(logLines().empty());
}

TEST_F(AppModelOpenPlatformsTest, ASetArrivingDuringABroadcastWaitsUntilItStops) {
    model->broadcasting = true;
    refreshAnswered("启动", list(R"("aa")"));
    EXPECT_EQ(*model->platform, "wpk");
    EXPECT_EQ(*model->openPlatforms, (PlatformSet{"aa", "hh", "jj", "majsoul", "wpk", "ypk"}));
    EXPECT_EQ(logLines().back(), "[app] 开放平台有变化,录屏或会话进行中,停止后再应用");

    Access::settleOpenPlatforms(*model);
    EXPECT_EQ(*model->platform, "wpk");

    model->broadcasting = false;
    Access::settleOpenPlatforms(*model);
    EXPECT_EQ(*model->platform, "aa");
    EXPECT_EQ(*model->openPlatforms, (PlatformSet{"aa", "jj"}));
    EXPECT_EQ(logLines().back(), "[app] 开放平台变化,平台 wpk → aa");
    EXPECT_EQ(overlay->layouts.back(), PipLayout::block);
    EXPECT_EQ(defaults->string("tabloom.platform"), "wpk");

    // Open again: the stored choice comes back.
    refreshAnswered("回到前台", list(R"("wpk","aa")"));
    EXPECT_EQ(*model->platform, "wpk");
}

TEST(AppModelOpenPlatforms, EachBusyStateHoldsTheSet) {
    struct Case {
        const char* name;
        std::function<void(AppModel&)> busy;
    };
    const Case cases[] = {
        {"session", [](AppModel& m) { m.sessionID = std::string("s-1"); }},
        {"sign-in request", [](AppModel& m) { m.loginBusy = true; }},
        {"device binding", [](AppModel& m) { Access::bindingPlatform(m) = "wpk"; }},
    };
    for (const Case& c : cases) {
        test::ModelFixture fixture;
        auto m = fixture.makeModel();
        c.busy(*m);
        EXPECT_FALSE(m->canChangePlatform()) << c.name;
        m->refreshOpenPlatforms("启动");
        fixture.config.answer(list(R"("aa")"));
        fixture.scheduler.runUntilIdle();
        EXPECT_EQ(Access::gate(*m).pending, (PlatformSet{"aa", "jj"})) << c.name;
        EXPECT_EQ(*m->platform, "wpk") << c.name;
    }
}

TEST_F(AppModelOpenPlatformsTest, ASetEqualToTheAppliedOneClearsTheHold) {
    model->broadcasting = true;
    refreshAnswered("启动", list(R"("aa")"));
    ASSERT_TRUE(Access::gate(*model).pending);
    refreshAnswered("回到前台", list(R"("wpk","aa","ypk","hh","majsoul")"));
    EXPECT_EQ(Access::gate(*model).pending, std::nullopt);

    model->broadcasting = false;
    Access::settleOpenPlatforms(*model);
    EXPECT_EQ(*model->platform, "wpk");
    EXPECT_EQ(*model->openPlatforms, (PlatformSet{"aa", "hh", "jj", "majsoul", "wpk", "ypk"}));
}

TEST_F(AppModelOpenPlatformsTest, ClosingAGameDropsTheLastGameAndItsBindingError) {
    defaults->set("tabloom.lastGame", "pineapple");
    Access::bindingError(*model) = "网络错误";
    refreshAnswered("启动", list(R"("ypk")"));
    EXPECT_EQ(*model->lastGameID, "pineapple");
    EXPECT_EQ(*model->platform, "ypk");
    EXPECT_EQ(*model->serverBase, "ws://127.0.0.1:9000");
    EXPECT_EQ(Access::bindingError(*model), "");
    EXPECT_EQ(overlay->layouts.back(), PipLayout::strip);

    refreshAnswered("回到前台", list(""));
    EXPECT_EQ(*model->openPlatforms, (PlatformSet{"jj"}));
    EXPECT_EQ(*model->platform, "jj");
    EXPECT_EQ(*model->lastGameID, std::nullopt);
    EXPECT_EQ(overlay->layouts.back(), PipLayout::ddz);
    EXPECT_EQ(defaults->string("tabloom.platform"), "wpk");
}

}  // namespace
}  // namespace tabloom
