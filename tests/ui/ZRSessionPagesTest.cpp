/*
 * Drives the session pages that makeZRSessionPage builds by name, against a model made by
 * test::ModelFixture. Each test sets published values or calls commands on the model, or sends
 * perform() actions to a page. It then drains the fixture's scheduler with runUntilIdle before it
 * reads the page's snapshot() or the model's fields, so each check sees the settled result of the
 * change. The last test expects no page for an unknown name, an unknown gameID or a null model.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "session/ModelFixture.h"
#include "ui/zr/ZRSessionPages.h"
#include "ui/ViewStateAccess.h"

namespace tabloom {
namespace {

using test::Strings;
using test::list;
using test::text;

TEST(ZRSessionPages, RunStatusFollowsThePublishedValues) {
    test::ModelFixture fixture;
    auto model = fixture.makeModel();
    // Drains whatever the new model queued, so the page is built against settled values.
    fixture.scheduler.runUntilIdle();
    auto page = makeZRSessionPage("ZRRunStatusPage", model, {});
    ASSERT_TRUE(page);
    int changes = 0;
    // Only "at least one" is required, because three values change before a single drain and the
    // test does not fix how many notifications that yields.
    page->setOnChange([&] { ++changes; });

    model->broadcasting.set(true);
    model->uplinkState.set({UplinkState::handshaking{}});
    model->receiverError.set("回环监听启动失败:busy");
    // One drain after three sets: the snapshot must show all three, in tag order.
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

    // The argument is a variant holding a std::string. Choosing a level is expected to clear the
    // model's message, and the page's copy follows it after the drain.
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

TEST(ZRSessionPages, BindingStateReachesThePlatformCardAndTheRunStatus) {
    test::ModelFixture fixture;
    // The stored platform is set before makeModel, so the model starts on "wpk", which rowKeys
    // then lists first.
    fixture.defaults->set("tabloom.platform", std::string("wpk"));
    auto model = fixture.makeModel();
    fixture.scheduler.runUntilIdle();
    auto card = makeZRSessionPage("ZRPlatformCardPage", model, {{"gameID", std::string("holdem")}});
    auto status = makeZRSessionPage("ZRRunStatusPage", model, {});
    ASSERT_TRUE(card && status);
    ASSERT_EQ(list(card->snapshot(), "rowKeys"), (Strings{"wpk", "aa"}));

    // With the credentials reporting unbound, starting a broadcast is expected to begin binding.
    // The current platform's row then shows binding and the other row is locked.
    fixture.credentials->bound = false;
    model->handleBroadcastChange(true);
    fixture.scheduler.runUntilIdle();
    ASSERT_TRUE(model->bindingPlatform());
    EXPECT_EQ(list(card->snapshot(), "rowStatuses"), (Strings{"binding", "locked"}));
    EXPECT_EQ(list(status->snapshot(), "tagTexts")[1], "正在绑定设备");

    const X9LoginError error = X9LoginError::of(X9LoginError::Case::transport);
    // Completing the bind with a transport error: the model keeps the error's hint, and the card
    // and the status page both build their failure texts from that same hint.
    fixture.credentials->bindCompletion(error);
    fixture.scheduler.runUntilIdle();
    EXPECT_EQ(model->bindingError(), error.hint());
    EXPECT_EQ(list(card->snapshot(), "rowStatuses")[0], "bindingFailed");
    EXPECT_EQ(text(card->snapshot(), "bindingErrorTitle"), "设备绑定失败：" + error.hint());
    EXPECT_EQ(list(status->snapshot(), "tagTexts")[1], "设备绑定失败");

    // A switch empties the error, and both follow.
    model->handleBroadcastChange(false);
    // The broadcast stops before the switch to "aa", after which the rows read switch and inUse.
    model->updatePlatform("aa");
    fixture.scheduler.runUntilIdle();
    EXPECT_EQ(list(card->snapshot(), "rowStatuses"), (Strings{"switch", "inUse"}));
    EXPECT_EQ(text(card->snapshot(), "bindingErrorTitle"), "");
    const Strings tags = list(status->snapshot(), "tagTexts");
    EXPECT_EQ(std::find(tags.begin(), tags.end(), "设备绑定失败"), tags.end());
}

TEST(ZRSessionPages, SquidCardSavesThroughTheModel) {
    test::ModelFixture fixture;
    // On "aa" the squid card shows the table row, and an absent table reads as the placeholder
    // text.
    fixture.defaults->set("tabloom.platform", std::string("aa"));
    auto model = fixture.makeModel();
    fixture.scheduler.runUntilIdle();
    auto card = makeZRSessionPage("ZRSquidSettingsCard", model, {});
    ASSERT_TRUE(card);
    EXPECT_EQ(text(card->snapshot(), "rowValue"), "未设置");

    card->perform("openSheet", {});
    // On the initial one-row sheet, addRow appends a row one count higher with the same
    // multiplier, so done saves {{2,2},{3,2}} through the model.
    card->perform("addRow", {});
    card->perform("done", {});
    fixture.scheduler.runUntilIdle();
    EXPECT_EQ(model->aaSquid->multiplierTable, (std::vector<std::vector<int>>{{2, 2}, {3, 2}}));
    // Each row on one line; lines break between rows only.
    EXPECT_EQ(text(card->snapshot(), "rowValue"), "2\u2060条\u2060×\u20602 3\u2060条\u2060×\u20602");

    card->perform("openSheet", {});
    // clear saves an absent table (std::nullopt), not an empty one, which brings the placeholder
    // back.
    card->perform("clear", {});
    fixture.scheduler.runUntilIdle();
    EXPECT_EQ(model->aaSquid->multiplierTable, std::nullopt);
    EXPECT_EQ(text(card->snapshot(), "rowValue"), "未设置");
}

TEST(ZRSessionPages, UnknownNamesAndMissingGamesMakeNoPage) {
    test::ModelFixture fixture;
    auto model = fixture.makeModel();
    EXPECT_FALSE(makeZRSessionPage("NoSuchPage", model, {}));
    // An unknown gameID makes no page, just as an unknown page name does.
    EXPECT_FALSE(makeZRSessionPage("ZRPlatformCardPage", model, {{"gameID", std::string("no-such-game")}}));
    // A null model also makes no page, even with a known page name.
    EXPECT_FALSE(makeZRSessionPage("ZRRunStatusPage", nullptr, {}));
}

}  // namespace
}  // namespace tabloom
