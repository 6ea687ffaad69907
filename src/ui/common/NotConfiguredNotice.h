#pragma once

namespace tabloom {

// What both looks of an unconfigured build say.
inline constexpr const char* notConfiguredNotice = "当前环境地址未配置，暂不支持登录和录屏。";

}  // namespace tabloom
