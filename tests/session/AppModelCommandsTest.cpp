#include <gtest/gtest.h>

#include "session/AppModel.h"
#include "session/ModelFixture.h"

namespace tabloom {
namespace {

using Access = AppModelTestAccess;

class Commands : public ::testing::Test, public test::ModelFixture {
protected:
    AppModel& make(const std::string& platform = "wpk") {
        defaults->set("tabloom.platform", platform);
        makeModel();
        return *model;
    }
    std::vector<std::string> appLines() {
        std::vector<std::string> lines;
        for (const auto& line : logLines())
            if (line.find("平台 →") != std::string::npos || line.find("设置 →") != std::string::npos ||
                line.find("AI档位 →") != std::string::npos || line.find("引导完成") != std::string::npos)
                lines.push_back(line);
        return lines;
    }
};

TEST_F(Commands, UpdatePlatformGuardsAndOrder) {
    AppModel& m = make();
    defaults->set("tabloom.account.aa.handCost", 4);
    const auto refreshes = overlay->refreshes;

    m.updatePlatform("nope");
    m.updatePlatform("wpk");
    m.broadcasting = true;
    m.updatePlatform("aa");
    EXPECT_EQ(*m.platform, "wpk");
    EXPECT_EQ(overlay->refreshes, refreshes);
    EXPECT_TRUE(appLines().empty());

    m.broadcasting = false;
    Access::bindingError(m) = "old";
    m.updatePlatform("ypk");
    EXPECT_EQ(*m.platform, "ypk");
    EXPECT_EQ(defaults->string("tabloom.platform"), "ypk");
    EXPECT_EQ(overlay->refreshes, refreshes + 1);
    EXPECT_EQ(overlay->layouts.back(), PipLayout::strip);
    EXPECT_EQ(Access::bindingError(m), "");
    m.updatePlatform("aa");
    EXPECT_EQ(*m.handCost, 4);
    auto lines = appLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("平台 → ypk"), std::string::npos);
}

TEST_F(Commands, EnterGame) {
    AppModel& m = make();
    EXPECT_TRUE(m.enterGame("holdem"));
    EXPECT_EQ(*m.lastGameID, "holdem");
    EXPECT_EQ(defaults->string("tabloom.lastGame"), "holdem");

    // Another game: switches to its remembered (or first open) platform.
    const auto pineapple = GameCatalog::openGame("ypk", GameCatalog::openPlatformKeys());
    ASSERT_TRUE(pineapple);
    EXPECT_TRUE(m.enterGame(pineapple->id));
    EXPECT_EQ(*m.lastGameID, pineapple->id);
    EXPECT_EQ(GameCatalog::openGame(*m.platform, GameCatalog::openPlatformKeys())->id, pineapple->id);

    // Not while broadcasting, and never a game that is not open.
    m.broadcasting = true;
    EXPECT_FALSE(m.enterGame("holdem"));
    m.broadcasting = false;
    EXPECT_FALSE(m.enterGame("no-such-game"));
}

TEST_F(Commands, SelectAdviceModel) {
    AppModel& m = make();
    m.selectAdviceModel(AdviceModelSetting::vesko);
    EXPECT_TRUE(appLines().empty());
    m.selectAdviceModel(AdviceModelSetting::veskox);
    EXPECT_EQ(defaults->string("tabloom.adviceModel"), "veskox");
    EXPECT_EQ(*m.activeAdviceModel, AdviceModelSetting::veskox);
    EXPECT_FALSE(m.adviceModelPending());
    ASSERT_EQ(appLines().size(), 1u);
    EXPECT_NE(appLines()[0].find("AI档位 → veskox(强力)"), std::string::npos);

    // During a session the active model waits for the gateway.
    m.broadcasting = true;
    m.startSessionIfPossible();
    ASSERT_TRUE(*m.sessionID);
    m.selectAdviceModel(AdviceModelSetting::vesko);
    EXPECT_TRUE(m.adviceModelPending());
}

TEST_F(Commands, ABrokenSquidChainOrTableKeepsTheStoredOne) {
    AppModel& m = make();
    m.setSquidManual({{2, 4}});
    EXPECT_EQ(defaults->object("tabloom.squid.multipliers"), plat::Defaults::Value(plat::Defaults::Array{2, 4}));
    m.setSquidManual({{3, 2}});
    EXPECT_EQ(m.squidManual->multipliers, (std::vector<int>{2, 4}));
    EXPECT_EQ(defaults->object("tabloom.squid.multipliers"), plat::Defaults::Value(plat::Defaults::Array{2, 4}));

    m.setAaSquid({std::vector<std::vector<int>>{{3, 2}, {5, 4}}});
    EXPECT_TRUE(m.aaSquid->multiplierTable);
    m.setAaSquid({std::vector<std::vector<int>>{{5, 2}, {3, 4}}});
    EXPECT_EQ(m.aaSquid->multiplierTable, (std::vector<std::vector<int>>{{3, 2}, {5, 4}}));
    EXPECT_TRUE(defaults->object("tabloom.squid.aa.multiplierTable"));
    m.setAaSquid({std::nullopt});
    EXPECT_FALSE(m.aaSquid->multiplierTable);
    EXPECT_FALSE(defaults->object("tabloom.squid.aa.multiplierTable"));
    auto lines = appLines();
    EXPECT_EQ(lines.size(), 3u);
}

TEST_F(Commands, PineappleSettingsAndGuides) {
    AppModel& m = make("hh");
    PineappleSettings changed = *m.pineappleSettings;
    changed.earlyAction = !changed.earlyAction;
    m.setPineappleSettings(changed);
    m.setPineappleSettings(changed);
    EXPECT_EQ(PineappleSettingsStore::load("hh", *defaults), changed);

    const auto refreshes = overlay->refreshes;
    m.pipMinimized = true;
    m.finishPipGuide();
    m.finishPipGuide();
    m.finishPipDdzGuide();
    EXPECT_TRUE(*m.pipGuideDone);
    EXPECT_EQ(defaults->boolean("tabloom.pipGuideDone"), true);
    EXPECT_EQ(defaults->boolean("tabloom.pipDdzMiniGuideDone"), true);
    EXPECT_EQ(overlay->refreshes, refreshes + 2);
    auto lines = appLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("悬浮窗首次引导完成(最小档=true)"), std::string::npos);
}

// A model whose uploader records what it is given and answers when told.
class Report : public Commands {
protected:
    struct Upload {
        std::string base, token, platformName, gameType, description, sessionID;
        std::optional<std::string> day;
        std::function<void(std::optional<std::string>)> completion;
    };
    AppModel& makeReporting(const std::string& platform) {
        defaults->set("tabloom.platform", platform);
        auto s = services();
        s.submitLogReport = [this](const std::string& base, const std::string& token, const std::string& name,
                                   const std::string& type, const std::string& description,
                                   const std::optional<std::string>& day, const std::string& sessionID,
                                   std::function<void(std::optional<std::string>)> completion) {
            uploads.push_back({base, token, name, type, description, sessionID, day, std::move(completion)});
        };
        model = AppModel::make(s);
        return *model;
    }
    std::vector<Upload> uploads;
};

TEST_F(Report, RefusalsInOrderAndTheResult) {
    AppModel& m = makeReporting("majsoul");
    m.submitLogReport("黑屏", std::nullopt);
    EXPECT_EQ(*m.logReportMessage, "麻将暂不支持上报日志");
    EXPECT_FALSE(*m.logReportBusy);
    EXPECT_TRUE(uploads.empty());

    Access::setPlatform(m, "jj");
    m.lastSessionID = "0123456789abcdef";
    m.submitLogReport("  黑屏 ", std::string("2026-12-14"));
    EXPECT_TRUE(*m.logReportBusy);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].gameType, "ddz");
    EXPECT_EQ(uploads[0].platformName, "kvto");
    EXPECT_EQ(uploads[0].token, "token-1");
    EXPECT_EQ(uploads[0].sessionID, "0123456789abcdef");
    EXPECT_EQ(uploads[0].day, "2026-12-14");
    // A second report while one runs is ignored.
    m.submitLogReport("again", std::nullopt);
    EXPECT_EQ(uploads.size(), 1u);

    uploads[0].completion(std::nullopt);
    EXPECT_TRUE(*m.logReportBusy);
    scheduler.runUntilIdle();
    EXPECT_FALSE(*m.logReportBusy);
    EXPECT_TRUE(*m.logReportOK);
    EXPECT_EQ(*m.logReportMessage, "已上报,感谢反馈");

    Access::setPlatform(m, "ypk");
    m.submitLogReport("卡顿", std::nullopt);
    EXPECT_EQ(uploads[1].gameType, "holdem");
    uploads[1].completion(std::string("网络不通"));
    scheduler.runUntilIdle();
    EXPECT_FALSE(*m.logReportOK);
    EXPECT_EQ(*m.logReportMessage, "网络不通");
    bool logged = false;
    for (const auto& line : logLines()) logged |= line.find("日志上报 失败:网络不通") != std::string::npos;
    EXPECT_TRUE(logged);
}

// Whatever the last account's report came to, the next account sees none of it.
TEST_F(Report, SigningOutLeavesNothingOfTheAccountsReport) {
    struct Case {
        const char* name;
        bool answeredBeforeSignOut;
        std::optional<std::string> error;
    } cases[] = {
        {"uploaded", true, std::nullopt},
        {"failed", true, std::string("网络不通")},
        {"uploading, then uploaded", false, std::nullopt},
        {"uploading, then failed", false, std::string("网络不通")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uploads.clear();
        AppModel& m = makeReporting("wpk");
        m.submitLogReport("黑屏", std::nullopt);
        ASSERT_EQ(uploads.size(), 1u);
        if (c.answeredBeforeSignOut) {
            uploads[0].completion(c.error);
            scheduler.runUntilIdle();
            ASSERT_FALSE(m.logReportMessage->empty());
        }
        m.requireLogin("已退出登录");
        if (!c.answeredBeforeSignOut) {
            uploads[0].completion(c.error);
            scheduler.runUntilIdle();
        }
        EXPECT_FALSE(*m.logReportBusy);
        EXPECT_FALSE(*m.logReportOK);
        EXPECT_EQ(*m.logReportMessage, "");
        // The next account can report at once.
        m.submitLogReport("卡顿", std::nullopt);
        EXPECT_EQ(uploads.size(), 2u);
    }
}

TEST_F(Report, TheRealUploaderRefusesAnEmptyDescriptionOnTheNextTurn) {
    defaults->set("tabloom.platform", "wpk");
    AppModel& m = *makeModel();
    m.submitLogReport(" \n ", std::nullopt);
    EXPECT_TRUE(*m.logReportBusy);
    scheduler.runUntilIdle();
    EXPECT_FALSE(*m.logReportBusy);
    EXPECT_EQ(*m.logReportMessage, "请先填写问题描述");
}

TEST(ReportNoService, WithoutAnAccountServiceNothingStarts) {
    auto build = test::readyBuild();
    build["TabloomX9Endpoint"] = std::string("");
    test::ModelFixture f(build);
    auto m = f.makeModel();
    m->submitLogReport("黑屏", std::nullopt);
    EXPECT_EQ(*m->logReportMessage, "登录服务地址未配置");
    EXPECT_FALSE(*m->logReportBusy);
}

}  // namespace
}  // namespace tabloom
