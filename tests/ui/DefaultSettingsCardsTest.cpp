/*
 * Tests the advice model card and the pineapple card over a fixture model. The advice card
 * compares the selected setting with the one still active and derives chips, accessible labels, a
 * footer and a pending flag from them; it passes taps on by raw key. The pineapple card builds
 * each settings object it sends from the model's current values with one field changed. Before
 * sending a new AI level, it calls a separate clearing callback.
 */
#include <gtest/gtest.h>

#include "session/ModelFixture.h"
#include "ui/ViewStateAccess.h"
#include "ui/default/AdviceModelCardPage.h"
#include "ui/default/PineappleCardPage.h"

namespace tabloom {
namespace {

using test::flag;
using test::list;
using test::Strings;
using test::text;

class DefaultSettingsCardsTest : public ::testing::Test {
protected:
    // Draining the scheduler lets the model's start-up work settle before any test sets fields.
    DefaultSettingsCardsTest() : model(fixture.makeModel()) { fixture.scheduler.runUntilIdle(); }
    test::ModelFixture fixture;
    std::shared_ptr<AppModel> model;
};

TEST_F(DefaultSettingsCardsTest, AdviceModelRowsShowTheChoiceAndTheModelStillInForce) {
    // When selected and active differ, the selected row carries the next-hand chip and label, and
    // the footer names the level still active. When they are equal, the footer is empty and
    // nothing is pending.
    struct Case {
        AdviceModelSetting selected, active;
        Strings chips, labels;
        std::string footer;
    };
    const Case cases[] = {
        {AdviceModelSetting::veskox, AdviceModelSetting::vesko, {"选择", "下一手生效"},
         {"AI 档位 普通，响应更快，适合日常对局", "AI 档位 强力，思考能力更强，需要更长思考时间，下一手生效"},
         "本手继续使用普通档"},
        {AdviceModelSetting::vesko, AdviceModelSetting::vesko, {"已选择", "选择"},
         {"AI 档位 普通，响应更快，适合日常对局，已选择", "AI 档位 强力，思考能力更强，需要更长思考时间"}, ""},
        {AdviceModelSetting::vesko, AdviceModelSetting::veskox, {"下一手生效", "选择"},
         {"AI 档位 普通，响应更快，适合日常对局，下一手生效", "AI 档位 强力，思考能力更强，需要更长思考时间"},
         "本手继续使用强力档"},
    };
    // A null callback is enough here, because this test only reads snapshots.
    AdviceModelCardPage card(model, nullptr);
    for (const Case& c : cases) {
        model->selectedAdviceModel = c.selected;
        model->activeAdviceModel = c.active;
        const ViewState state = card.snapshot();
        // The option order stays "vesko", "veskox" in every case, whichever is selected.
        EXPECT_EQ(list(state, "optionKeys"), (Strings{"vesko", "veskox"}));
        EXPECT_EQ(list(state, "optionChips"), c.chips) << c.footer;
        EXPECT_EQ(list(state, "optionLabels"), c.labels) << c.footer;
        EXPECT_EQ(text(state, "footer"), c.footer);
        EXPECT_EQ(flag(state, "pending"), !c.footer.empty());
        EXPECT_EQ(text(state, "selectedKey"), std::string(c.selected.rawValue()));
    }
}

TEST_F(DefaultSettingsCardsTest, AdviceModelTapsReachTheModelEvenOnTheSelectedRow) {
    std::vector<std::string> chosen;
    AdviceModelCardPage card(model, [&](AdviceModelSetting option) { chosen.emplace_back(option.rawValue()); });
    model->selectedAdviceModel = AdviceModelSetting::vesko;
    // Tapping the already selected "vesko" is still reported. "VESKO" matches no key exactly and
    // is dropped, so keys are compared case-sensitively.
    card.perform("select", {std::string("vesko")});
    card.perform("select", {std::string("veskox")});
    card.perform("select", {std::string("VESKO")});
    EXPECT_EQ(chosen, (Strings{"vesko", "veskox"}));
}

TEST_F(DefaultSettingsCardsTest, PineappleChipsSendWholeSettingsAndAnAiChipClearsTheMessageFirst) {
    std::vector<std::string> calls;
    model->pineappleSettings = PineappleSettings{false, PineappleOpSpeed::mid, PineappleAiLevel::high};
    model->pineappleAiLevelMessage = "算力不足，已降档";
    // The first callback formats each settings object it is sent. The clearing callback also
    // empties the model's message itself, so the last snapshot can show the message gone.
    PineappleCardPage card(model, {[&](const PineappleSettings& s) {
                                       calls.push_back("set " + std::string(s.earlyAction ? "true " : "false ") +
                                                       std::string(s.opSpeed.rawValue()) + " " +
                                                       std::string(s.aiLevel.rawValue()));
                                   },
                                   [&] {
                                       calls.push_back("clear");
                                       model->pineappleAiLevelMessage = "";
                                   }});
    ViewState state = card.snapshot();
    EXPECT_FALSE(flag(state, "earlyAction"));
    EXPECT_EQ(text(state, "opSpeedSelected"), "mid");
    EXPECT_EQ(list(state, "aiLevelLabels"), (Strings{"算力 高，已选择", "算力 中", "算力 低"}));
    EXPECT_EQ(text(state, "aiLevelMessage"), "算力不足，已降档");

    // The model is never updated by these callbacks, so each chip starts again from earlyAction
    // false, mid and high. That is why the opSpeed send carries false, not the true sent just
    // before.
    card.perform("earlyAction", {true});
    card.perform("opSpeed", {std::string("slow_slower")});
    card.perform("aiLevel", {std::string("high")});
    EXPECT_EQ(calls, (Strings{"set true mid high", "set false slow_slower high", "clear", "set false mid high"}))
        << "the selected AI chip still clears the message and sends";
    EXPECT_EQ(text(card.snapshot(), "aiLevelMessage"), "");
}

}  // namespace
}  // namespace tabloom
