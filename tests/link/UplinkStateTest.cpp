/*
 * Checks UplinkState's status label for each kind of state, and that equality compares payloads as
 * well as kinds.
 */
#include "link/UplinkState.h"

#include <gtest/gtest.h>

namespace tabloom {
namespace {

using S = UplinkState;

TEST(UplinkState, Labels) {
    struct Case {
        UplinkState state;
        std::string label;
    } cases[] = {
        {S{S::idle{}}, "未连接"},
        {S{S::handshaking{}}, "握手中"},
        {S{S::streaming{}}, "已连接·上传中"},
        {S{S::connecting{0}}, "连接中"},
        {S{S::connecting{1}}, "连接中"},
        {S{S::connecting{3}}, "连接中(第 3 次)"},
        {S{S::retrying{0, 0.5, "握手超时"}}, "断开·0.5 s 后重连(握手超时)"},
        {S{S::retrying{2, 1, "连接结束"}}, "断开·1.0 s 后重连(第 2 次失败:连接结束)"},
        {S{S::retrying{1, 12.25, ""}}, "断开·12.2 s 后重连(第 1 次失败:)"},
        {S{S::failed{""}}, "连接失败:"},
        {S{S::failed{"令牌无效"}}, "连接失败:令牌无效"},
    };
    // An attempt number appears only above 1, and the retry delay prints with one decimal (1 →
    // 1.0, 12.25 → 12.2). A zero failure count is left out but the reason stays, even when the
    // reason is empty.
    for (const Case& c : cases) EXPECT_EQ(c.state.label(), c.label);
}

TEST(UplinkState, EqualityIncludesPayloads) {
    EXPECT_NE((S{S::retrying{1, 0.5, "a"}}), (S{S::retrying{1, 0.5, "b"}}));
    EXPECT_EQ((S{S::retrying{1, 0.5, "a"}}), (S{S::retrying{1, 0.5, "a"}}));
    EXPECT_NE((S{S::idle{}}), (S{S::handshaking{}}));
}

}  // namespace
}  // namespace tabloom
