// Renders the ZR components and cards offscreen with the real page models'
// snapshots and writes each state, drawn under Xvfb, as a PNG under build/<preset>/ui-screenshots.
#include <gtest/gtest.h>

#include "QmlGallery.h"
#include "ui/zr/ZRAdviceModelCard.h"
#include "ui/zr/ZRControlLook.h"
#include "ui/zr/ZRPineappleSettingsCard.h"
#include "ui/zr/ZRPlatformCard.h"
#include "ui/zr/ZRRunStatusPage.h"
#include "ui/zr/ZRSquidSettingsCard.h"

namespace tabloom {
namespace {

using test::toMap;

// Each test builds page-model inputs and turns their snapshots into maps with toMap. The map keys
// match page names used in the QML, such as ZRSquidSettingsCard. It then passes those maps with a
// QML fragment to render, one call per state, and each name picks the picture.
class ZRRender : public test::QmlGallery {
protected:
    // Renders `body` in a column of the given width on the page colour.
    void render(const QString& name, const QVariantMap& values, const QString& body, int width = 390) {
        // The name gets a "zr-" prefix before it goes to renderDocument. The first arg fills %1
        // with the width and the second fills %2 with the body. The root's height is the column's
        // implicit height plus 32, matching the 16 px offset on each side. So at the default width
        // of 390 the column is 358 px wide and the picture is as tall as its content.
        renderDocument("zr-" + name, values, QString(R"(import QtQuick
import QtQuick.Layouts
import Tabloom
Rectangle {
    width: %1
    height: column.implicitHeight + 32
    color: ZRTheme.bg
    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12
        %2
    }
}
)")
                                                 .arg(width)
                                                 .arg(body));
    }
};

// Two platforms with wpk chosen; every other field stays as ZRPlatformCardInput default-constructs
// it.
ZRPlatformCardInput twoPlatforms() {
    ZRPlatformCardInput input;
    input.platforms = {{"wpk", "鱼扑克"}, {"aa", "AA扑克"}};
    input.platform = "wpk";
    return input;
}

QVariantMap platformValues(const ZRPlatformCardInput& input) {
    // The page is built with a null second argument and lives only for this expression. Only the
    // map of its snapshot reaches the QML.
    return {{"ZRPlatformCardPage", toMap(ZRPlatformCardPage(input, nullptr).snapshot())}};
}

// Every state starts from twoPlatforms. Locked turns off canChangePlatform, binding adds
// bindingPending to locked, and failed adds only a bindingError. The narrow picture reuses locked
// at 300 px.
TEST_F(ZRRender, PlatformCardInItsMainStates) {
    const QString card = "ZRPlatformCardView { Layout.fillWidth: true }";
    render("platform-idle", platformValues(twoPlatforms()), card);

    ZRPlatformCardInput locked = twoPlatforms();
    locked.canChangePlatform = false;
    render("platform-broadcasting", platformValues(locked), card);
    render("platform-narrow", platformValues(locked), card, 300);

    // A copy of locked, so canChangePlatform stays false here too.
    ZRPlatformCardInput binding = locked;
    binding.bindingPending = true;
    render("platform-binding", platformValues(binding), card);

    // Built from twoPlatforms again, not from locked, so canChangePlatform keeps its default.
    ZRPlatformCardInput failed = twoPlatforms();
    failed.bindingError = "设备数已达上限";
    render("platform-binding-failed", platformValues(failed), card);
}

TEST_F(ZRRender, AdviceModelAndPineappleCards) {
    const QString advice = "ZRAdviceModelCardView { Layout.fillWidth: true }";
    // The page takes two AdviceModelSetting values; here both are vesko.
    render("advice-settled",
           {{"ZRAdviceModelCardPage",
             toMap(ZRAdviceModelCardPage({AdviceModelSetting::vesko, AdviceModelSetting::vesko}, nullptr).snapshot())}},
           advice);
    // Differs from the render above only in its first setting, veskox, and in the 300 px width.
    render("advice-pending",
           {{"ZRAdviceModelCardPage",
             toMap(ZRAdviceModelCardPage({AdviceModelSetting::veskox, AdviceModelSetting::vesko}, nullptr).snapshot())}},
           advice, 300);

    const QString pineapple = "ZRPineappleSettingsCardView { Layout.fillWidth: true }";
    // Both pineapple renders share these settings. They differ only in the message string passed
    // beside them, empty in the first, and in the 260 px width of the second.
    const PineappleSettings settings{true, PineappleOpSpeed::quickSlower, PineappleAiLevel::high};
    render("pineapple", {{"ZRPineappleSettingsCardPage", toMap(ZRPineappleSettingsCardPage({settings, ""}, {}).snapshot())}},
           pineapple);
    render("pineapple-message-narrow",
           {{"ZRPineappleSettingsCardPage",
             toMap(ZRPineappleSettingsCardPage({settings, "当前算力不足，已自动降档"}, {}).snapshot())}},
           pineapple, 260);
}

// The manual row's values are given as a plain map, not taken from a snapshot. The same map is
// reused below with only its ZRRunStatusPage entry replaced, so the manual row looks the same in
// all three pictures.
TEST_F(ZRRender, RunStatusTagsBannersAndManualRow) {
    ZRRunStatusInput quiet;
    quiet.serverBase = "wss://gw.example";
    const QString status = "ZRRunStatusTags {} ZRStatusBanners {} ZRBroadcastManualRow { starter: PageModel {} }";
    QVariantMap values{{"ZRRunStatusPage", toMap(ZRRunStatusPage(quiet).snapshot())},
                       {"ZRBroadcastManualRowPage", QVariantMap{{"instruction", "系统录屏需手动开启：请点右侧按钮 → 选「码上」"}}}};
    render("runstatus-idle", values, status, 300);

    ZRRunStatusInput busy;
    // Positional aggregate initialisation of run, with an uplink state of retrying built from 2,
    // 1.5 and "timeout".
    busy.run = {true, true, {UplinkState::retrying{2, 1.5, "timeout"}}, false, true};
    busy.guidance = Guidance{"请把牌桌完整放进屏幕", ""};
    busy.receiverError = "地址已被占用";
    values["ZRRunStatusPage"] = toMap(ZRRunStatusPage(busy).snapshot());
    render("runstatus-warnings", values, status);

    // Copies busy, then sets bindingFailed and drops the guidance and the receiver error. This
    // picture differs from the one before in exactly those three fields.
    ZRRunStatusInput binding = busy;
    binding.run.bindingFailed = true;
    binding.guidance.reset();
    binding.receiverError.clear();
    values["ZRRunStatusPage"] = toMap(ZRRunStatusPage(binding).snapshot());
    render("runstatus-binding-failed", values, status);
}

TEST_F(ZRRender, Components) {
    // Keys take the form "ZRControlLook:<kind>" with an optional ":<tone>" suffix, and
    // std::nullopt passes no tone. These four looks cover the primary button, both secondary
    // buttons (one with the error tone) and the field in the fragment below.
    const QVariantMap values{{"ZRControlLook:primary", toMap(ZRControlLook("primary", std::nullopt).snapshot())},
                             {"ZRControlLook:secondary", toMap(ZRControlLook("secondary", std::nullopt).snapshot())},
                             {"ZRControlLook:secondary:error", toMap(ZRControlLook("secondary", ZRTone::error).snapshot())},
                             {"ZRControlLook:field", toMap(ZRControlLook("field", std::nullopt).snapshot())}};
    // All the shared components go into one picture at the default 390 px width, with the values
    // above as their looks.
    render("components", values, R"(
        RowLayout {
            spacing: 16
            ZRBrandMark { size: 64; glow: true }
            ZRBrandMark { size: 48 }
            ZRStepBadge { number: 12 }
            ZRStepBadge { number: 2; done: true }
        }
        ZRSectionHeader { title: "分区标题" }
        ZRHeroCard {
            Layout.fillWidth: true
            ZRCardTitle { title: "继续上次的牌局"; symbol: "suit.club.fill" }
            ZRNote { text: "普通提示"; tone: "neutral" }
        }
        ZRCard {
            Layout.fillWidth: true
            highlighted: true
            ZRCardTitle { title: "高亮卡片"; symbol: "sparkles" }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                ZRTag { text: "中性"; tone: "neutral" }
                ZRTag { text: "信息"; tone: "info" }
                ZRTag { text: "成功"; tone: "success"; base: ZRTheme.surface }
                ZRTag { text: "警告"; tone: "warning" }
                ZRTag { text: "错误"; tone: "error" }
            }
            ZRNote { text: "成功提示"; tone: "success" }
            ZRNote { text: "信息、警告和错误用同一个图标"; tone: "info" }
        }
        ZRBanner { tone: "warning"; title: "只有标题的横幅" }
        ZRBanner {
            tone: "info"; symbol: "link"; title: "带说明和按钮的横幅"; detail: "说明文字可以很长，会自动换行而不会被截断。"
            ZRSecondaryButton { text: "重新登录"; tone: "error" }
        }
        ZRListGroup {
            ZRListRow { title: "账号"; symbol: "person.crop.circle"; showsChevron: true }
            ZRDivider {}
            ZRListRow { title: "没有图标的行" }
        }
        ZRField { text: "player@example.com" }
        ZRPrimaryButton { text: "开始录屏" }
        ZRSecondaryButton { text: "次要操作"; fullWidth: true }
    )");
}

// Without a table, aaSquid.multiplierTable stays empty. squidManual always starts from
// SquidManualSettings::defaults.
ZRSquidInput squidInput(const std::string& platform, std::optional<std::vector<std::vector<int>>> table = std::nullopt) {
    ZRSquidInput input;
    input.platform = platform;
    input.squidManual = SquidManualSettings::defaults;
    input.aaSquid.multiplierTable = std::move(table);
    return input;
}

// The card's values beside the looks of the buttons its sheets use.
QVariantMap squidValues(const ZRSquidSettingsCard& card) {
    return {{"ZRSquidSettingsCard", toMap(card.snapshot())},
            {"ZRControlLook:secondary", toMap(ZRControlLook("secondary", std::nullopt).snapshot())},
            {"ZRControlLook:secondary:error", toMap(ZRControlLook("secondary", ZRTone::error).snapshot())}};
}

TEST_F(ZRRender, SquidCardInItsMainStates) {
    const QString card = "ZRSquidSettingsCardView { Layout.fillWidth: true }";
    // The wpk input gives the "chain" pictures and the aa input the "table" ones; this aa input
    // has no table, hence "unset".
    render("squid-chain", squidValues(ZRSquidSettingsCard(squidInput("wpk"), {})), card);
    render("squid-table-unset", squidValues(ZRSquidSettingsCard(squidInput("aa"), {})), card);

    // An eight-row table while broadcasting with a session ID. The wpk case below broadcasts
    // without a session ID.
    ZRSquidInput live = squidInput("aa", {{{2, 2}, {3, 5}, {4, 10}, {5, 20}, {6, 40}, {7, 80}, {8, 160}, {9, 320}}});
    live.broadcasting = true;
    live.sessionID = "s-1";
    render("squid-table-recording-narrow", squidValues(ZRSquidSettingsCard(live, {})), card, 300);
    ZRSquidInput waiting = squidInput("wpk");
    waiting.broadcasting = true;
    render("squid-chain-recording", squidValues(ZRSquidSettingsCard(waiting, {})), card);

    // An open sheet rises over the window from the card's popup.
    ZRSquidSettingsCard open(squidInput("aa", {{{2, 2}, {3, 5}}}), {});
    // perform changes the card itself, so the snapshot that squidValues takes afterwards holds the
    // open sheet.
    open.perform("openSheet", {});
    // The wrapping Item asks for 760 px of height. The sheet rising over the window then falls
    // inside the rendered rectangle instead of past the card's own height.
    render("squid-card-with-open-sheet", squidValues(open),
           "Item { Layout.fillWidth: true; Layout.preferredHeight: 760; "
           "ZRSquidSettingsCardView { width: parent.width } }");
}

TEST_F(ZRRender, SquidSheetsInTheirMainStates) {
    // The sheet is drawn alone, bound through a PageModel named like the key in squidValues.
    // Layout.preferredHeight set to implicitHeight gives it its content height in the column.
    const QString chain =
        "ZRSquidMultiplierSheet { page: PageModel { name: \"ZRSquidSettingsCard\" } Layout.fillWidth: true; "
        "Layout.preferredHeight: implicitHeight }";
    // One card carries every step, so each render shows the actions so far. First the sheet is
    // opened, then count is set to 4, then count is set to 3 and choose is called with 0 and 6.
    // Every argument is passed as std::int64_t.
    ZRSquidSettingsCard card(squidInput("wpk"), {});
    card.perform("openSheet", {});
    render("squid-chain-sheet", squidValues(card), chain);
    card.perform("count", {std::int64_t{4}});
    render("squid-chain-sheet-unset", squidValues(card), chain);
    card.perform("count", {std::int64_t{3}});
    card.perform("choose", {std::int64_t{0}, std::int64_t{6}});
    render("squid-chain-sheet-invalid", squidValues(card), chain);

    const QString table =
        "ZRAaMultiplierTableSheet { page: PageModel { name: \"ZRSquidSettingsCard\" } Layout.fillWidth: true; "
        "Layout.preferredHeight: implicitHeight }";
    // Open, then one addRow and stepMultiplier with 0 and 1 for the 300 px render. Six more addRow
    // calls follow, seven in all, before the "full" picture.
    ZRSquidSettingsCard aa(squidInput("aa"), {});
    aa.perform("openSheet", {});
    render("squid-table-sheet", squidValues(aa), table);
    aa.perform("addRow", {});
    aa.perform("stepMultiplier", {std::int64_t{0}, std::int64_t{1}});
    render("squid-table-sheet-invalid", squidValues(aa), table, 300);
    for (int i = 0; i < 6; ++i) aa.perform("addRow", {});
    render("squid-table-sheet-full", squidValues(aa), table);
}

// Each glow value gets its own picture with an empty values map. The preferred width of 358 equals
// the column width at the default 390 (390 − 32).
TEST_F(ZRRender, PageBackgroundGlows) {
    for (const QString glow : {"none", "home", "login"})
        render("background-" + glow, {}, QString("ZRPageBackground { Layout.preferredWidth: 358; Layout.preferredHeight: 780; glow: \"%1\" }").arg(glow));
}

}  // namespace
}  // namespace tabloom
