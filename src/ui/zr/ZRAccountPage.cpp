/*
 * Builds the ZR account page's state from the model (name, balance, refresh state and login-expiry
 * notice) and forwards the copy, refresh, re-login and sign-out actions. The only state the page
 * keeps itself is the copied mark. A press sets it, and a delayed task on the main queue clears
 * it; the destructor cancels those tasks so none of them runs against a destroyed page.
 */
#include "ui/zr/ZRAccountPage.h"

#include "core/TextUnits.h"
#include "session/AppModel.h"
#include "ui/zr/ZRTone.h"
#include "ui/common/LineBreaks.h"

namespace tabloom {

ZRAccountPage::ZRAccountPage(Dependencies dependencies) : deps_(std::move(dependencies)) {
    AppModel& m = *deps_.model;
    watch_.watch(m.accountName, m.gas, m.gasKnown, m.profileRefreshing, m.profileRefreshFailed, m.loginExpiry,
                 m.expiringSoon, m.broadcasting);
}

ZRAccountPage::~ZRAccountPage() {
    for (const auto& reset : copyResets_) reset->cancel();
}

ViewState ZRAccountPage::snapshot() const {
    const AppModel& m = *deps_.model;
    const std::string& name = *m.accountName;
    const bool known = *m.gasKnown;
    const bool refreshing = *m.profileRefreshing;
    std::string failedNote;
    if (*m.profileRefreshFailed)
        failedNote = known ? "刷新失败，显示的是上次获取的余额。点刷新重试。" : "查询失败，点刷新重试。";
    const std::string notice = m.expiryNoticeText();
    // The banner uses the error tone only when the notice text contains "已过期"; any other notice,
    // including an empty one, uses the warning tone.
    const ZRTone expiryTone = notice.find("已过期") != std::string::npos ? ZRTone::error : ZRTone::warning;
    return {{"displayName", name.empty() ? std::string("—") : name},
            {"initial", name.empty() ? std::string("—") : TextUnits::uppercased(TextUnits::characterPrefix(name, 1))},
            {"showCopy", !name.empty()},
            {"emailCopied", emailCopied_},
            {"identityLine", std::string(emailCopied_ ? "已复制邮箱" : "算力平台账号")},
            {"copySymbol", std::string(emailCopied_ ? "checkmark" : "doc.on.doc")},
            {"copyLabel", std::string(emailCopied_ ? "已复制邮箱" : "复制邮箱")},
            {"balance", known ? ZRAccountFormat::number(*m.gas, deps_.numberText) : std::string("—")},
            {"balanceLabel", known ? "算力余额 " + zrPlainNumber(*m.gas) : std::string("算力余额未获取")},
            {"refreshing", refreshing},
            {"refreshTitle", std::string(refreshing ? "刷新中" : "刷新")},
            {"refreshLabel", std::string(refreshing ? "正在刷新算力余额" : "刷新算力余额")},
            {"refreshFailedNote", failedNote},
            {"expiryValue", *m.loginExpiry ? m.loginExpiryText() : std::string("—")},
            {"showExpiryBanner", *m.expiringSoon},
            {"expiryNotice", LineBreaks::sentence(notice)},
            {"expiryTone", zrToneName(expiryTone)},
            {"broadcasting", *m.broadcasting}};
}

void ZRAccountPage::copied() {
    emailCopied_ = true;
    // Each press schedules its own reset; a later press neither moves nor cancels an earlier one.
    copyResets_.push_back(deps_.mainQueue->asyncAfter(copyMarkSeconds, [this] {
        emailCopied_ = false;
        notifyChanged();
    }));
}

void ZRAccountPage::perform(const std::string& action, const std::vector<ViewValue>&) {
    AppModel& m = *deps_.model;
    if (action == "copy") {
        copied();
    } else if (action == "refresh") {
        m.fetchProfile();
    } else if (action == "relogin") {
        m.reloginForExpiry();
    } else if (action == "signOut") {
        m.requireLogin("已退出登录");
    } else {
        return;
    }
    notifyChanged();
}

}  // namespace tabloom
