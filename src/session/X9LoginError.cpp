/*
 * Turns each failure case into the line shown under the sign-in form.
 */
#include "session/X9LoginError.h"

namespace tabloom {

std::string X9LoginError::hint() const {
    switch (kind) {
        case Case::codeNotRegistered: return "邮箱未注册,请先在平台注册";
        case Case::codeTooFrequent: return "验证码发送过于频繁,稍后再试";
        case Case::codeSendFailed: return "验证码发送失败,请联系运营";
        case Case::verifyCodeWrong: return "验证码错误或已过期,请重新获取";
        case Case::machineAlreadyBound: return "机器已绑定";
        case Case::credentialStore:
            // A non-empty obstacle is appended in parentheses after the hint.
            return obstacle.empty() ? "登录凭证无法安全保存，请重试" : "登录凭证无法安全保存，请重试（" + obstacle + "）";
        case Case::transport: return "网络不可达或响应异常";
        case Case::otherBusiness: break;
    }
    // otherBusiness falls through to here and shows the raw code.
    return "服务端返回业务错误 code=" + std::to_string(code);
}

}  // namespace tabloom
