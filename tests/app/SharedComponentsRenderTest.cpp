// The components every skin shares, drawn from the application's own QML
// module in each skin's theme; each gallery is written as a PNG under
// build/<preset>/ui-screenshots for a person to look at.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdlib>
#include <memory>

#include "app/RunningApp.h"

namespace tabloom {
namespace {

// The components in their main states; %1 is what each one is given besides
// its content (a theme, or nothing for the default).
const char* const gallery = R"(import QtQuick
import QtQuick.Layouts
import Tabloom
Rectangle {
    id: gallery
    property color page
    width: 390
    height: column.implicitHeight + 32
    color: page
    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12
        CardBox {
            %1
            Text { text: "卡片"; color: "white"; textFormat: Text.PlainText }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                Chip { %1 text: "复制"; symbol: "doc.on.doc" }
                OutlineButton { %1 text: "退出登录" }
                OutlineButton { %1 text: "重新登录"; prominent: true }
            }
            Stepper { %1 Layout.fillWidth: true; label: "行数 3" }
            LogDayPicker { %1 days: ["2026-12-14"]; labels: ["12月14日"]; label: "12月14日" }
            SupportLine { %1 Layout.fillWidth: true; before: "遇到问题？"; linkText: "联系客服"; address: "https://support.example"; after: "我们会尽快回复。" }
        }
        CardBox { %1 tint: "#d94747"; Text { text: "带色卡片"; color: "white"; textFormat: Text.PlainText } }
        Banner { %1 symbol: "exclamationmark.triangle.fill"; title: "横幅标题"; detail: "说明文字可以很长，会自动换行而不会被截断。" }
        BrandButton { %1 Layout.fillWidth: true; text: "登录" }
        BrandButton { %1 Layout.fillWidth: true; text: "删除"; destructive: true }
        BrandButton { %1 Layout.fillWidth: true; text: "发送验证码"; enabled: false }
    }
}
)";

QImage render(const QString& name, const QString& given, const QString& page) {
    test::application();
    QQmlEngine engine;
    const auto warnings = test::recordWarnings(engine);
    engine.addImportPath("qrc:/qt/qml");
    QQmlComponent component(&engine);
    component.setData(QString(gallery).replace("%1", given).toUtf8(), QUrl("file:///gallery/" + name + ".qml"));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"page", page}})));
    EXPECT_NE(root, nullptr) << component.errorString().toStdString();
    if (!root) return {};
    QQuickWindow window;
    root->setParentItem(window.contentItem());
    window.resize(int(root->width()), int(root->height()));
    window.show();
    // Until the window has taken the gallery's size and drawn it.
    test::waitFor([] { return false; }, std::chrono::milliseconds(300));
    const QImage image = window.grabWindow().copy(0, 0, int(root->width()), int(root->height()));
    const QString dir = QString(TABLOOM_BINARY_DIR) + "/ui-screenshots";
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(dir + "/" + name + ".png"));
    EXPECT_TRUE(warnings->isEmpty()) << warnings->join("\n").toStdString();
    return image;
}

// Colour at (x, y) is near `expected` (the drawing may blend at edges).
bool near(const QImage& image, int x, int y, QColor expected) {
    const QColor seen = image.pixelColor(x, y);
    return std::abs(seen.red() - expected.red()) + std::abs(seen.green() - expected.green()) +
               std::abs(seen.blue() - expected.blue()) < 24;
}

TEST(SharedComponents, DrawInTheDefaultSkin) {
    const QImage image = render("shared-components-default", "", "#0b0907");
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.height(), 300);
    // Inside the first card: the default card colour.
    EXPECT_TRUE(near(image, 20, 24, QColor(20, 17, 14)));
}

TEST(SharedComponents, TakeTheZRSkinsColoursThroughTheSharedTheme) {
    const QImage image = render("shared-components-zr", "theme: ZRSkin;", "#09172f");
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(near(image, 20, 24, QColor(16, 33, 63))) << "the card is ZR's surface";
    // The last button, disabled, is drawn over the page: look at the first, enabled one.
    bool primaryBlue = false;
    for (int y = image.height() / 2; y < image.height() && !primaryBlue; ++y)
        primaryBlue = near(image, 20, y, QColor(50, 101, 245));
    EXPECT_TRUE(primaryBlue) << "the primary button takes ZR's primary fill";
}

}  // namespace
}  // namespace tabloom
