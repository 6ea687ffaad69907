#include <gtest/gtest.h>

#include "session/ModelFixture.h"
#include "ui/zr/ZRSessionPages.h"
#include "ui/ViewStateAccess.h"

namespace tabloom {
namespace {

using test::Strings;
using test::list;

TEST(ZRSessionPages, RunStatusFollowsThePublishedValues) {
    test::ModelFixture fixture;
    auto model = fixture.makeModel();
    fixture.scheduler.runUntilIdle();
    auto page = makeZRSessionPage("ZRRunStatusPage", model, {});
    ASSERT_TRUE(page);
    int changes = 0;
    page->setOnChange([&] { ++changes; });

    model->broadcasting.set(true);
    model->uplinkState.set({UplinkState::handshaking{}});
    model->receiverError.set("回环监听启动失败:busy");
    fixture.scheduler.runUntilIdle();
    EXPECT_GE(changes, 1);
    const ViewState state = page->snapshot();
    EXPECT_EQ(list(state, "tagTexts"), (Strings{"录屏中", "连接中", "悬浮窗未开启"}));
    EXPECT_EQ(list(state, "bannerTitles").back(), "收帧服务异常");
}

TEST(ZRSessionPages, AnAiLevelTapClearsTheMessageOnTheModel) {
    test::ModelFixture fixture;
    auto model = fixture.makeModel();
    fixture.scheduler.runUntilIdle();
    auto page = makeZRSessionPage("ZRPineappleSettingsCardPage", model, {});
    ASSERT_TRUE(page);
    model->pineappleAiLevelMessage.set("算力不足");
    fixture.scheduler.runUntilIdle();
    EXPECT_EQ(std::get<std::string>(page->snapshot().at("aiLevelMessage")), "算力不足");

    page->perform("aiLevel", {std::string("low")});
    fixture.scheduler.runUntilIdle();
    EXPECT_EQ(*model->pineappleAiLevelMessage, "");
    EXPECT_EQ(std::get<std::string>(page->snapshot().at("aiLevelMessage")), "");
}

TEST(ZRSessionPages, CardTapsReachTheModelsCommands) {
    test::ModelFixture fixture;
    auto model = fixture.makeModel();
    fixture.scheduler.runUntilIdle();

    auto advice = makeZRSessionPage("ZRAdviceModelCardPage", model, {});
    ASSERT_TRUE(advice);
    advice->perform("select", {std::string("veskox")});
    fixture.scheduler.runUntilIdle();
    EXPECT_EQ(model->selectedAdviceModel->rawValue(), "veskox");

    auto pineapple = makeZRSessionPage("ZRPineappleSettingsCardPage", model, {});
    ASSERT_TRUE(pineapple);
    pineapple->perform("aiLevel", {std::string("low")});
    fixture.scheduler.runUntilIdle();
    EXPECT_EQ(model->pineappleSettings->aiLevel, PineappleAiLevel::low);
}

TEST(ZRSessionPages, UnknownNamesAndMissingGamesMakeNoPage) {
    test::ModelFixture fixture;
    auto model = fixture.makeModel();
    EXPECT_FALSE(makeZRSessionPage("NoSuchPage", model, {}));
    EXPECT_FALSE(makeZRSessionPage("ZRPlatformCardPage", model, {{"gameID", std::string("no-such-game")}}));
    EXPECT_FALSE(makeZRSessionPage("ZRRunStatusPage", nullptr, {}));
}

}  // namespace
}  // namespace tabloom
