// Renders the ZR components and cards offscreen with the real page models'
// snapshots and writes each state, drawn under Xvfb, as a PNG under build/<preset>/ui-screenshots.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqml.h>
#include <QQuickItem>
#include <QQuickView>
#include <filesystem>

#include "support/TempDir.h"
#include "support/XvfbServer.h"
#include "ZRFlowLayout.h"
#include "ui/zr/ZRAdviceModelCard.h"
#include "ui/zr/ZRControlLook.h"
#include "ui/zr/ZRPineappleSettingsCard.h"
#include "ui/zr/ZRPlatformCard.h"
#include "ui/zr/ZRRunStatusPage.h"
#include "ui/zr/ZRSquidSettingsCard.h"

namespace tabloom {
namespace {

QVariant toVariant(const ViewValue& value) {
    return std::visit(
        [](const auto& v) -> QVariant {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) return {};
            else if constexpr (std::is_same_v<T, std::int64_t>) return QVariant::fromValue<qint64>(v);
            else if constexpr (std::is_same_v<T, std::string>) return QString::fromStdString(v);
            else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                QStringList list;
                for (const auto& item : v) list.append(QString::fromStdString(item));
                return list;
            } else return v;
        },
        value);
}

QVariantMap toMap(const ViewState& state) {
    QVariantMap map;
    for (const auto& [key, value] : state) map.insert(QString::fromStdString(key), toVariant(value));
    return map;
}

// Stands in for the shell's adapter: values by page name, taps dropped.
const char* const stubPageModel = R"(import QtQuick
QtObject {
    id: stub
    property string name
    property var arguments: ({})
    property var starter
    readonly property string key: name + (stub.arguments && stub.arguments.kind ? ":" + stub.arguments.kind : "")
    // A tinted control may have values of its own.
    readonly property var values: (stub.arguments && stub.arguments.tone ? galleryValues[key + ":" + stub.arguments.tone] : undefined)
                                  ?? galleryValues[key] ?? ({})
    function act(action, args) {}
}
)";

class ZRRender : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "zr_render";
            static char* argv[] = {name, nullptr};
            // A real X server gives Qt Quick the GL its shadows and gradients need.
            static test::XvfbServer server("1024x2048x24");
            if (server.display().empty()) {
                qputenv("QT_QPA_PLATFORM", "offscreen");
            } else {
                qputenv("QT_QPA_PLATFORM", "xcb");
                qputenv("DISPLAY", QByteArray::fromStdString(server.display()));
            }
            // Kept to the end: tearing Qt down among the static destructors crashes.
            new QGuiApplication(argc, argv);
            QGuiApplication::setFont(QFont("Noto Sans CJK SC"));
            // The module's C++ item, beside the copied views.
            qmlRegisterType<ZRFlowLayout>("Tabloom", 1, 0, "ZRFlowLayout");
        }
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) GTEST_SKIP() << "needs a GUI application";
        makeModule();
        outDir_ = QString(TABLOOM_BINARY_DIR) + "/ui-screenshots";
        QDir().mkpath(outDir_);
    }

    void makeModule() {
        QDir module(QString::fromStdString((temp_.path() / "Tabloom").string()));
        QDir().mkpath(module.path());
        QString qmldir = "module Tabloom\n";
        const QStringList singletons{"ZRTheme", "ZRTone", "TextStyle"};
        for (const char* folder : {"/src/ui/zr", "/src/ui/common"}) {
            QDir source(QString(TABLOOM_SOURCE_DIR) + folder);
            for (const QString& file : source.entryList({"*.qml"})) {
                QFile::copy(source.filePath(file), module.filePath(file));
                const QString type = file.chopped(4);
                qmldir += (singletons.contains(type) ? "singleton " : "") + type + " 1.0 " + file + "\n";
            }
        }
        QFile stub(module.filePath("PageModel.qml"));
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        stub.write(stubPageModel);
        qmldir += "PageModel 1.0 PageModel.qml\n";
        QFile dir(module.filePath("qmldir"));
        ASSERT_TRUE(dir.open(QIODevice::WriteOnly));
        dir.write(qmldir.toUtf8());
    }

    // Renders `body` in a column of the given width on the page colour; no QML warning may appear.
    void render(const QString& name, const QVariantMap& values, const QString& body, int width = 390) {
        const QString file = QString::fromStdString((temp_.path() / (name.toStdString() + ".qml")).string());
        QFile gallery(file);
        ASSERT_TRUE(gallery.open(QIODevice::WriteOnly));
        gallery.write(QString(R"(import QtQuick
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
                          .arg(body)
                          .toUtf8());
        gallery.close();

        QQuickView view;
        QStringList warnings;
        QObject::connect(view.engine(), &QQmlEngine::warnings, [&](const QList<QQmlError>& errors) {
            for (const QQmlError& error : errors) warnings.append(error.toString());
        });
        view.engine()->addImportPath(QString::fromStdString(temp_.path().string()));
        view.rootContext()->setContextProperty("galleryValues", values);
        view.setResizeMode(QQuickView::SizeViewToRootObject);
        view.setSource(QUrl::fromLocalFile(file));
        ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
        view.show();
        // Until the window has taken the root's size and drawn it.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QImage window = view.grabWindow();
        ASSERT_FALSE(window.isNull());
        // Only the gallery: the window may still be taller than its root.
        const QImage image = window.copy(0, 0, int(view.rootObject()->width()), int(view.rootObject()->height()));
        EXPECT_TRUE(image.save(outDir_ + "/zr-" + name + ".png"));
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    }

    test::TempDir temp_;
    QString outDir_;
};

ZRPlatformCardInput twoPlatforms() {
    ZRPlatformCardInput input;
    input.platforms = {{"wpk", "鱼扑克"}, {"aa", "AA扑克"}};
    input.platform = "wpk";
    return input;
}

QVariantMap platformValues(const ZRPlatformCardInput& input) {
    return {{"ZRPlatformCardPage", toMap(ZRPlatformCardPage(input, nullptr).snapshot())}};
}

TEST_F(ZRRender, PlatformCardInItsMainStates) {
    const QString card = "ZRPlatformCardView { Layout.fillWidth: true }";
    render("platform-idle", platformValues(twoPlatforms()), card);

    ZRPlatformCardInput locked = twoPlatforms();
    locked.canChangePlatform = false;
    render("platform-broadcasting", platformValues(locked), card);
    render("platform-narrow", platformValues(locked), card, 300);

    ZRPlatformCardInput binding = locked;
    binding.bindingPending = true;
    render("platform-binding", platformValues(binding), card);

    ZRPlatformCardInput failed = twoPlatforms();
    failed.bindingError = "设备数已达上限";
    render("platform-binding-failed", platformValues(failed), card);
}

TEST_F(ZRRender, AdviceModelAndPineappleCards) {
    const QString advice = "ZRAdviceModelCardView { Layout.fillWidth: true }";
    render("advice-settled",
           {{"ZRAdviceModelCardPage",
             toMap(ZRAdviceModelCardPage({AdviceModelSetting::vesko, AdviceModelSetting::vesko}, nullptr).snapshot())}},
           advice);
    render("advice-pending",
           {{"ZRAdviceModelCardPage",
             toMap(ZRAdviceModelCardPage({AdviceModelSetting::veskox, AdviceModelSetting::vesko}, nullptr).snapshot())}},
           advice, 300);

    const QString pineapple = "ZRPineappleSettingsCardView { Layout.fillWidth: true }";
    const PineappleSettings settings{true, PineappleOpSpeed::quickSlower, PineappleAiLevel::high};
    render("pineapple", {{"ZRPineappleSettingsCardPage", toMap(ZRPineappleSettingsCardPage({settings, ""}, {}).snapshot())}},
           pineapple);
    render("pineapple-message-narrow",
           {{"ZRPineappleSettingsCardPage",
             toMap(ZRPineappleSettingsCardPage({settings, "当前算力不足，已自动降档"}, {}).snapshot())}},
           pineapple, 260);
}

TEST_F(ZRRender, RunStatusTagsBannersAndManualRow) {
    ZRRunStatusInput quiet;
    quiet.serverBase = "wss://gw.example";
    const QString status = "ZRRunStatusTags {} ZRStatusBanners {} ZRBroadcastManualRow { starter: PageModel {} }";
    QVariantMap values{{"ZRRunStatusPage", toMap(ZRRunStatusPage(quiet).snapshot())},
                       {"ZRBroadcastManualRowPage", QVariantMap{{"instruction", "系统录屏需手动开启：请点右侧按钮 → 选「码上」"}}}};
    render("runstatus-idle", values, status, 300);

    ZRRunStatusInput busy;
    busy.run = {true, true, {UplinkState::retrying{2, 1.5, "timeout"}}, false, true};
    busy.guidance = Guidance{"请把牌桌完整放进屏幕", ""};
    busy.receiverError = "地址已被占用";
    values["ZRRunStatusPage"] = toMap(ZRRunStatusPage(busy).snapshot());
    render("runstatus-warnings", values, status);

    ZRRunStatusInput binding = busy;
    binding.run.bindingFailed = true;
    binding.guidance.reset();
    binding.receiverError.clear();
    values["ZRRunStatusPage"] = toMap(ZRRunStatusPage(binding).snapshot());
    render("runstatus-binding-failed", values, status);
}

TEST_F(ZRRender, Components) {
    const QVariantMap values{{"ZRControlLook:primary", toMap(ZRControlLook("primary", std::nullopt).snapshot())},
                             {"ZRControlLook:secondary", toMap(ZRControlLook("secondary", std::nullopt).snapshot())},
                             {"ZRControlLook:secondary:error", toMap(ZRControlLook("secondary", ZRTone::error).snapshot())},
                             {"ZRControlLook:field", toMap(ZRControlLook("field", std::nullopt).snapshot())}};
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
    render("squid-chain", squidValues(ZRSquidSettingsCard(squidInput("wpk"), {})), card);
    render("squid-table-unset", squidValues(ZRSquidSettingsCard(squidInput("aa"), {})), card);

    ZRSquidInput live = squidInput("aa", {{{2, 2}, {3, 5}, {4, 10}, {5, 20}, {6, 40}, {7, 80}, {8, 160}, {9, 320}}});
    live.broadcasting = true;
    live.sessionID = "s-1";
    render("squid-table-recording-narrow", squidValues(ZRSquidSettingsCard(live, {})), card, 300);
    ZRSquidInput waiting = squidInput("wpk");
    waiting.broadcasting = true;
    render("squid-chain-recording", squidValues(ZRSquidSettingsCard(waiting, {})), card);

    // An open sheet rises over the window from the card's popup.
    ZRSquidSettingsCard open(squidInput("aa", {{{2, 2}, {3, 5}}}), {});
    open.perform("openSheet", {});
    render("squid-card-with-open-sheet", squidValues(open),
           "Item { Layout.fillWidth: true; Layout.preferredHeight: 760; "
           "ZRSquidSettingsCardView { width: parent.width } }");
}

TEST_F(ZRRender, SquidSheetsInTheirMainStates) {
    const QString chain =
        "ZRSquidMultiplierSheet { page: PageModel { name: \"ZRSquidSettingsCard\" } Layout.fillWidth: true; "
        "Layout.preferredHeight: implicitHeight }";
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
    ZRSquidSettingsCard aa(squidInput("aa"), {});
    aa.perform("openSheet", {});
    render("squid-table-sheet", squidValues(aa), table);
    aa.perform("addRow", {});
    aa.perform("stepMultiplier", {std::int64_t{0}, std::int64_t{1}});
    render("squid-table-sheet-invalid", squidValues(aa), table, 300);
    for (int i = 0; i < 6; ++i) aa.perform("addRow", {});
    render("squid-table-sheet-full", squidValues(aa), table);
}

TEST_F(ZRRender, PageBackgroundGlows) {
    for (const QString glow : {"none", "home", "login"})
        render("background-" + glow, {}, QString("ZRPageBackground { Layout.preferredWidth: 358; Layout.preferredHeight: 780; glow: \"%1\" }").arg(glow));
}

}  // namespace
}  // namespace tabloom
