/*
 * Checks the run status value type: the connection tag for each uplink state, the binding
 * override, the three status tags and the ordered list of banners. It also checks that the manual
 * recording row names the bundle's display name, using a scoped bundle.
 */
#include <gtest/gtest.h>

#include "support/ScopedBundle.h"
#include "ui/zr/ZRRunStatus.h"
#include "ui/zr/ZRRunStatusPage.h"

namespace tabloom {
namespace {

// One value of each uplink case, in the same order as the expected tags in the first test.
const std::vector<UplinkState> everyUplinkState{
    {UplinkState::connecting{3}},       {UplinkState::retrying{2, 1.5, "timeout"}},
    {UplinkState::failed{"refused"}},   {UplinkState::idle{}},
    {UplinkState::handshaking{}},       {UplinkState::streaming{}},
};

TEST(ZRRunStatus, ConnectionTagOfEveryUplinkState) {
    // Connecting and handshaking share one tag; each other state has its own text, tone and
    // symbol.
    const ZRStatusTag expected[] = {
        {"连接中", ZRTone::info, "arrow.triangle.2.circlepath"},
        {"断开重连中", ZRTone::warning, "wifi.exclamationmark"},
        {"连接失败", ZRTone::error, "xmark.icloud"},
        {"云识别未连接", ZRTone::neutral, "icloud.slash"},
        {"连接中", ZRTone::info, "arrow.triangle.2.circlepath"},
        {"云识别已连接", ZRTone::success, "icloud"},
    };
    for (std::size_t i = 0; i < everyUplinkState.size(); ++i) {
        ZRRunStatus status;
        status.uplink = everyUplinkState[i];
        EXPECT_EQ(status.connectionTag(), expected[i]) << "uplink state " << i;
    }
}

TEST(ZRRunStatus, BindingRowsComeBeforeEveryUplinkState) {
    for (const UplinkState& uplink : everyUplinkState) {
        ZRRunStatus status;
        status.uplink = uplink;
        // With both binding flags set, pending wins over failed. Clearing pending shows the
        // failure. Both override any uplink state.
        status.bindingPending = true;
        status.bindingFailed = true;
        EXPECT_EQ(status.connectionTag(), (ZRStatusTag{"正在绑定设备", ZRTone::info, "link"}));
        status.bindingPending = false;
        EXPECT_EQ(status.connectionTag(), (ZRStatusTag{"设备绑定失败", ZRTone::error, "link"}));
    }
}

TEST(ZRRunStatus, TagsForRecordingConnectionAndFloatingWindow) {
    // Default tags in a fixed order: recording, connection, window. The window tag alone starts
    // with a warning tone.
    ZRRunStatus status;
    EXPECT_EQ(status.tags(), (std::vector<ZRStatusTag>{{"未录屏", ZRTone::neutral, "record.circle"},
                                                       {"云识别未连接", ZRTone::neutral, "icloud.slash"},
                                                       {"悬浮窗未开启", ZRTone::warning, "pip"}}));
    status.recording = true;
    status.pipActive = true;
    status.uplink = {UplinkState::streaming{}};
    EXPECT_EQ(status.tags(), (std::vector<ZRStatusTag>{{"录屏中", ZRTone::success, "record.circle"},
                                                       {"云识别已连接", ZRTone::success, "icloud"},
                                                       {"悬浮窗已开启", ZRTone::success, "pip"}}));
}

TEST(ZRRunStatus, BannersInOrderServerGuidanceReceiver) {
    // A configured server, no guidance and an empty receiver error give no banners.
    EXPECT_TRUE(zrStatusBanners("wss://gw.example", std::nullopt, "").empty());

    // With all three present, banners come in order: server, guidance, receiver. The receiver
    // banner appends a restart instruction to the error text.
    const auto all = zrStatusBanners("", Guidance{"请打开牌桌", ""}, "端口被占用");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], (ZRBannerItem{ZRTone::warning, "server.rack", "安装包未配置云识别服务器",
                                    "请安装最新版本后再开始录\u2060屏。"}));
    // The tone's own symbol; an empty detail stays empty.
    EXPECT_EQ(all[1], (ZRBannerItem{ZRTone::warning, "", "请打开牌桌", ""}));
    EXPECT_EQ(all[2], (ZRBannerItem{ZRTone::error, "xmark.octagon", "收帧服务异常",
                                    "端口被占用。请完全退出本 App 后重\u2060开。"}));
}

TEST(ZRRunStatus, ManualRowNamesTheDisplayNameOrNothing) {
    {
        // The bundle override lasts only to the closing brace, so the second page reads the empty
        // bundle.
        test::ScopedBundle bundle({{"CFBundleDisplayName", std::string("码上")}});
        EXPECT_EQ(std::get<std::string>(ZRBroadcastManualRowPage().snapshot().at("instruction")),
                  "系统录屏需手动开启：请点右侧按钮 → 选「码上」");
    }
    test::ScopedBundle bundle({});
    // Without a display name, the instruction keeps empty guillemets instead of dropping the step.
    EXPECT_EQ(std::get<std::string>(ZRBroadcastManualRowPage().snapshot().at("instruction")),
              "系统录屏需手动开启：请点右侧按钮 → 选「」");
}

}  // namespace
}  // namespace tabloom
