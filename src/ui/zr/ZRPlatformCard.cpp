/*
 * Builds the view state of the game page's platform card: one row per platform with its status,
 * lock and accessibility label, plus the subtitle, the lock note and the binding error text.
 * zrPlatformRows computes the rows, and snapshot flattens them into parallel lists in row order.
 * Everything is recomputed from input_, which update replaces as a whole. A tap passes the
 * platform key straight to the switch callback.
 */
#include "ui/zr/ZRPlatformCard.h"

#include "core/TextUnits.h"
#include "ui/common/LineBreaks.h"

namespace tabloom {
namespace {

// The switchable status is sent as "switch", not as its enum name, and so is any value outside the
// cases.
std::string statusName(ZRPlatformStatus status) {
    switch (status) {
    case ZRPlatformStatus::binding: return "binding";
    case ZRPlatformStatus::bindingFailed: return "bindingFailed";
    case ZRPlatformStatus::inUse: return "inUse";
    case ZRPlatformStatus::locked: return "locked";
    case ZRPlatformStatus::switchable: return "switch";
    }
    return "switch";
}

}  // namespace

// Only the current row can show the binding states. Example: on with both pending and failed set
// gives binding. For the other rows the binding flags are ignored and the result is locked or
// switchable.
ZRPlatformStatus zrPlatformStatus(bool on, bool rowLocked, bool bindingPending, bool bindingFailed) {
    // A binding in flight shows only on the current row, whatever its platform.
    if (on && bindingPending) return ZRPlatformStatus::binding;
    if (on && bindingFailed) return ZRPlatformStatus::bindingFailed;
    if (on) return ZRPlatformStatus::inUse;
    if (rowLocked) return ZRPlatformStatus::locked;
    return ZRPlatformStatus::switchable;
}

std::vector<ZRPlatformRow> zrPlatformRows(const ZRPlatformCardInput& input) {
    std::vector<ZRPlatformRow> rows;
    for (const GamePlatform& platform : input.platforms) {
        ZRPlatformRow row;
        row.key = platform.key;
        row.title = platform.title;
        row.mark = TextUnits::characterPrefix(platform.title, 1);
        row.on = platform.key == input.platform;
        // Locked only when the row is not the current platform and switching is disallowed.
        row.locked = !row.on && !input.canChangePlatform;
        // A failed binding is any non-empty error text.
        row.status = zrPlatformStatus(row.on, row.locked, input.bindingPending, !input.bindingError.empty());
        row.accessibilityLabel = "游戏平台 " + platform.title;
        if (row.on) row.accessibilityLabel += "，使用中";
        if (row.locked) row.accessibilityLabel += "，录屏中不能切换";
        rows.push_back(std::move(row));
    }
    return rows;
}

// With fewer than two platforms there is nothing to choose, so the shorter sentence without a
// count is used. With 3, GameCatalog::countText(3) is inserted before the sharing note.
std::string zrPlatformSubtitle(std::size_t platformCount) {
    if (platformCount < 2) return LineBreaks::sentence("你要识别的牌局 App。", {"牌局"});
    return LineBreaks::sentence("选择你要识别的牌局 App。" + GameCatalog::countText(static_cast<int>(platformCount)) +
                                    "个平台共用当前账号，切换不用重新登录。",
                                {"牌局"});
}

// The lock reason depends only on loginBusy: a busy login gives the login wording, and anything
// else gives the recording wording.
std::string zrPlatformLockNote(const ZRPlatformCardInput& input) {
    if (input.canChangePlatform) return "";
    return LineBreaks::sentence(input.loginBusy ? "登录请求进行中，请稍后切换平台。"
                                                : "录屏识别进行中，暂不能切换平台。请先停止系统录屏。");
}

ZRPlatformCardPage::ZRPlatformCardPage(ZRPlatformCardInput input, std::function<void(const std::string&)> switchPlatform)
    : input_(std::move(input)), switchPlatform_(std::move(switchPlatform)) {}

void ZRPlatformCardPage::update(ZRPlatformCardInput input) {
    input_ = std::move(input);
    notifyChanged();
}

ViewState ZRPlatformCardPage::snapshot() const {
    std::vector<std::string> keys, titles, marks, statuses, labels, lockedKeys;
    std::string onKey;
    for (const ZRPlatformRow& row : zrPlatformRows(input_)) {
        keys.push_back(row.key);
        titles.push_back(row.title);
        marks.push_back(row.mark);
        statuses.push_back(statusName(row.status));
        labels.push_back(row.accessibilityLabel);
        // onKey stays empty when input.platform matches no row; if several rows share a key, the
        // last one wins.
        if (row.on) onKey = row.key;
        if (row.locked) lockedKeys.push_back(row.key);
    }
    // Empty when there is no binding error.
    const std::string bindingTitle = input_.bindingError.empty() ? "" : "设备绑定失败：" + input_.bindingError;
    return {{"subtitle", zrPlatformSubtitle(input_.platforms.size())},
            {"rowKeys", keys},
            {"rowTitles", titles},
            {"rowMarks", marks},
            {"rowStatuses", statuses},
            {"rowLabels", labels},
            {"onKey", onKey},
            {"lockedKeys", lockedKeys},
            {"inUseSymbol", std::string(input_.canChangePlatform ? "checkmark" : "lock")},
            {"lockNote", zrPlatformLockNote(input_)},
            {"bindingErrorTitle", bindingTitle},
            {"bindingErrorDetail", LineBreaks::sentence("已保留当前平台。停止录屏后重新开始，会再次绑定。")}};
}

void ZRPlatformCardPage::perform(const std::string& action, const std::vector<ViewValue>& arguments) {
    // Other actions, or a missing or non-string argument, are ignored. Locked rows are not checked
    // here.
    if (action != "switch" || arguments.empty()) return;
    if (const auto* key = std::get_if<std::string>(&arguments[0]); key && switchPlatform_) switchPlatform_(*key);
}

}  // namespace tabloom
