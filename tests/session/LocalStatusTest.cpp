/*
 * Tables the outputs of the session's status helpers. localStatus maps SessionStatusInputs to a
 * status line, a PiP state and a side text, and majsoulStatus gives its own line. serverHUDState
 * maps raw state names to PipState, and serverFrame builds an overlay frame per platform, cutting
 * long texts. In FirstMatchingRowWins the cases pair conditions so that each shows which row takes
 * precedence.
 */
#include "session/LocalStatus.h"

#include <gtest/gtest.h>

#include "session/ServerHUD.h"

namespace tabloom {
namespace {

using S = UplinkState;

// Broadcasting with a session and nothing else in the way.
SessionStatusInputs running(UplinkState::Case state) {
    // Baseline inputs: a server, broadcasting, platform wpk. Each case changes only what it tests.
    SessionStatusInputs in;
    in.serverBase = "ws://gw";
    in.broadcasting = true;
    in.platform = "wpk";
    in.uplinkState = {state};
    return in;
}

TEST(LocalStatus, FirstMatchingRowWins) {
    struct Case {
        const char* name;
        SessionStatusInputs in;
        LocalStatus status;
    };
    // Takes the inputs by value, so each case edits a copy; the comma operator chains several
    // assignments in one statement.
    auto with = [](SessionStatusInputs in, auto change) {
        change(in);
        return in;
    };
    // streaming is the base for rows whose outcome must not depend on the uplink state.
    const SessionStatusInputs streaming = running(S::streaming{});
    // Sign-in beats a missing server and a binding. A missing server beats not broadcasting. Not
    // broadcasting hides a refused platform. A binding in progress hides a binding error.
    const Case cases[] = {
        {"signed out, no server, binding: sign-in first",
         with(streaming, [](auto& in) { in.loginRequired = true, in.serverBase.clear(), in.bindingPlatform = "wpk"; }),
         {"请先登录", PipState::adjustSettings, "云识别"}},
        {"no server", with(streaming, [](auto& in) { in.serverBase.clear(), in.broadcasting = false; }),
         {"请先设置服务器地址", PipState::adjustSettings, "设置"}},
        {"not broadcasting", with(streaming, [](auto& in) { in.broadcasting = false, in.bindingError = "x"; }),
         {"等待开始录屏", PipState::idle, ""}},
        {"refused platform, stopped: the wait shows",
         with(running(S::idle{}), [](auto& in) { in.platformRefused = true, in.broadcasting = false; }),
         {"等待开始录屏", PipState::idle, ""}},
        {"refused platform while broadcasting: the refusal stays",
         with(running(S::idle{}), [](auto& in) { in.platformRefused = true; }),
         {"HHPoker 暂未开放", PipState::adjustSettings, ""}},
        {"refused platform, signed out: sign-in first",
         with(running(S::idle{}), [](auto& in) { in.platformRefused = true, in.loginRequired = true; }),
         {"请先登录", PipState::adjustSettings, "云识别"}},
        {"binding on wpk", with(streaming, [](auto& in) { in.bindingPlatform = "wpk", in.bindingError = "x"; }),
         {"正在绑定设备…", PipState::idle, "WePoker"}},
        {"binding on majsoul", with(streaming, [](auto& in) { in.bindingPlatform = "majsoul", in.platform = "majsoul"; }),
         {"正在绑定设备…", PipState::idle, "雀魂"}},
        {"binding failed", with(streaming, [](auto& in) { in.bindingError = "登录服务地址未配置"; }),
         {"设备绑定失败", PipState::adjustSettings, "登录服务地址未配置"}},
        {"ddz failed", with(running(S::failed{"4401 token"}), [](auto& in) { in.sessionIsDdz = true; }),
         {"斗地主连接失败", PipState::out, "4401 token"}},
        {"stream failed with a gateway error",
         with(running(S::failed{"bad_token 令牌无效"}), [](auto& in) { in.gatewayError = GatewayError{"bad_token", "令牌无效", true}; }),
         {"云识别连接失败", PipState::out, "bad_token"}},
        {"stream failed without one", running(S::failed{"超时"}), {"云识别连接失败", PipState::out, ""}},
        {"retrying", running(S::retrying{2, 1.0, "断开"}), {"云识别断开·重连中", PipState::netDown, ""}},
        {"idle", running(S::idle{}), {"云识别未连接", PipState::idle, ""}},
        {"connecting", running(S::connecting{1}), {"连接云识别…", PipState::idle, ""}},
        {"handshaking", running(S::handshaking{}), {"连接云识别…", PipState::idle, ""}},
        {"streaming", streaming, {"云识别已连接·等待画面", PipState::idle, ""}},
    };
    // The third field depends on the row: a platform's display name while binding, the error text
    // after a failed binding, the failure text for a failed ddz session, and a gateway error code
    // for a failed stream (empty when there is none).
    for (const Case& c : cases) EXPECT_EQ(localStatus(c.in), c.status) << c.name;
}

TEST(LocalStatus, MajsoulStatusLine) {
    SessionStatusInputs idle;
    // With no server or broadcast, a fixed prompt shows. While live, the line follows the uplink
    // label until a binding error, and a binding on majsoul overrides even that.
    EXPECT_EQ(majsoulStatus(idle), "开始录屏后切到 雀魂，建议显示在悬浮窗");
    SessionStatusInputs live = running(S::retrying{1, 2, "x"});
    EXPECT_EQ(majsoulStatus(live), live.uplinkState.label());
    live.bindingError = "网络错误";
    EXPECT_EQ(majsoulStatus(live), "设备绑定失败：网络错误");
    live.bindingPlatform = "majsoul";
    EXPECT_EQ(majsoulStatus(live), "正在绑定设备…");
}

TEST(ServerHUD, StateNames) {
    const std::pair<std::string, std::optional<PipState>> cases[] = {
        {"advice", PipState::advice},      {"adjustSettings", PipState::adjustSettings},
        {"netDown", PipState::netDown},    {"blocked", PipState::occluded},
        {"error", PipState::out},          {"Blocked", std::nullopt},
        {"ADVICE", std::nullopt},          {" idle", std::nullopt},
        {"", std::nullopt},
    };
    // Names must match exactly, with no case folding or trimming. blocked maps to occluded and
    // error to out; anything else is nullopt.
    for (const auto& [raw, state] : cases) EXPECT_EQ(serverHUDState(raw), state) << raw;
}

TEST(ServerHUD, FramePerPlatformFamily) {
    HUDEvent event;
    event.text = "\n  \n  碰 三万  \n第二行";
    event.main = "";
    event.mode = "自动";
    event.state = "advice";
    event.detail = "细节";
    event.hand = "AhKd";
    event.board = "2c3c4c";
    event.atMs = 1234.5;
    event.gen = 7;
    event.headline = "头 AK";
    event.rows = {"中 QQ", "尾 22"};

    // wpk keeps detail and hand but drops headline and rows; the source records the event's
    // generation.
    HUDFrame wpk = serverFrame(event, "wpk", PipState::advice);
    EXPECT_EQ(wpk.detail, "细节");
    EXPECT_EQ(wpk.headline, "");
    EXPECT_TRUE(wpk.rows.empty());
    EXPECT_EQ(wpk.hand, "AhKd");
    EXPECT_EQ(wpk.atMs, 1234.5);
    EXPECT_EQ(wpk.platform, "wpk");
    EXPECT_EQ(wpk.source, (HUDFrame::Source{HUDFrame::Source::server{7}}));

    // hh keeps the headline and rows as well as the detail.
    HUDFrame hh = serverFrame(event, "hh", PipState::advice);
    EXPECT_EQ(hh.detail, "细节");
    EXPECT_EQ(hh.headline, "头 AK");
    EXPECT_EQ(hh.rows, (std::vector<std::string>{"中 QQ", "尾 22"}));

    HUDFrame mahjong = serverFrame(event, "majsoul", PipState::advice);
    EXPECT_EQ(mahjong.detail, "");
    // The first line holding anything is blanks alone: no main line.
    EXPECT_EQ(mahjong.headline, "等待云端更新");
    EXPECT_TRUE(mahjong.rows.empty());

    event.text = "\n\n  碰 三万  \n第二行";
    // With the blank line gone, the first non-empty line, trimmed, becomes the headline. A
    // non-empty main wins over text and is trimmed as well.
    EXPECT_EQ(serverFrame(event, "majsoul", PipState::advice).headline, "碰 三万");
    event.main = "\t胡 ";
    EXPECT_EQ(serverFrame(event, "majsoul", PipState::advice).headline, "胡");
    event.main = "";
    event.text = "";
    // No main and no text give the fallback headline, in idle state as in advice.
    EXPECT_EQ(serverFrame(event, "majsoul", PipState::idle).headline, "等待云端更新");
}

// The Dou Di Zhu wire bounds a HUD's text but not its `main`: whatever the
// wire lets through, the frame holds no more than a screen shows.
TEST(ServerFrame, LongTextsAreCutWhereTheFrameIsMade) {
    const std::string word(10000, 'y');
    const std::string line = std::string(255, 'y') + "…";
    HUDEvent event;
    event.text = word;
    event.main = word;
    event.mode = word;
    event.detail = word;
    event.hand = word;
    event.board = word;
    event.headline = word;
    event.rows = std::vector<std::string>(10, word);

    // On jj each line field is cut to 255 characters plus an ellipsis, and detail is cut to 511
    // plus one.
    const HUDFrame ddz = serverFrame(event, "jj", PipState::advice);
    EXPECT_EQ(ddz.main, line);
    EXPECT_EQ(ddz.text, line);
    EXPECT_EQ(ddz.mode, line);
    EXPECT_EQ(ddz.hand, line);
    EXPECT_EQ(ddz.board, line);
    EXPECT_EQ(ddz.detail, std::string(511, 'y') + "…");

    const HUDFrame hh = serverFrame(event, "hh", PipState::advice);
    EXPECT_EQ(hh.headline, line);
    // hh keeps only the first three of the ten rows, each cut like a line.
    EXPECT_EQ(hh.rows, std::vector<std::string>(3, line));

    // majsoul's headline is cut the same way.
    EXPECT_EQ(serverFrame(event, "majsoul", PipState::advice).headline, line);
}

}  // namespace
}  // namespace tabloom
