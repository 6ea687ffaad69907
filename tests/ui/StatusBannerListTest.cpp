/*
 * Tests statusBanners, which turns a server address, an optional guidance notice and a receiver
 * error into the banners to show, in a fixed order. It also tests putBanners, which writes those
 * banners into a ViewState as parallel lists under a key prefix.
 */
#include <gtest/gtest.h>

#include "ui/common/StatusBannerList.h"

namespace tabloom {
namespace {

// Only an empty address raises the server banner. The order is always server, then guidance, then
// receiver error.
TEST(StatusBannerList, BannersComeInTheirFixedOrderAndOnlyWhenDue) {
    EXPECT_TRUE(statusBanners("ws://gw", std::nullopt, "").empty());
    EXPECT_TRUE(statusBanners("   ", std::nullopt, "").empty()) << "blanks count as a configured server";

    const auto all = statusBanners("", Guidance{"请打开牌桌", ""}, "端口被占用");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], (StatusBanner{"server.rack", "amber", "安装包未配置云识别服务器", "请安装最新版本后再开始录\u2060屏。"}));
    EXPECT_EQ(all[1], (StatusBanner{"exclamationmark.triangle.fill", "amber", "请打开牌桌", ""}));
    EXPECT_EQ(all[2], (StatusBanner{"xmark.octagon.fill", "bad", "收帧服务异常", "端口被占用。请完全退出本 App 后重\u2060开。"}))
        << "a detail never leaves a character alone on its last line";

    const auto receiverOnly = statusBanners("ws://gw", std::nullopt, "x");
    ASSERT_EQ(receiverOnly.size(), 1u);
    EXPECT_EQ(receiverOnly[0].title, "收帧服务异常");
}

TEST(StatusBannerList, ASnapshotCarriesParallelLists) {
    ViewState state;
    // With the prefix "banner", the keys become bannerTones, bannerDetails and so on. The error
    // "e" gets the fixed restart sentence appended.
    putBanners(state, "banner", statusBanners("", std::nullopt, "e"));
    EXPECT_EQ(std::get<std::vector<std::string>>(state.at("bannerTones")), (std::vector<std::string>{"amber", "bad"}));
    EXPECT_EQ(std::get<std::vector<std::string>>(state.at("bannerDetails"))[1], "e。请完全退出本 App 后重\u2060开。");
}

}  // namespace
}  // namespace tabloom
