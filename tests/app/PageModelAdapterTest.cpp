// The one adapter between a view and its page model, in the application's
// QML module: arguments changed after the model was made reach it, and a
// value changed in C++ is heard by a handler as well as by a binding.
#include <gtest/gtest.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>

#include "app/RunningApp.h"

namespace tabloom {
namespace {

const char* const document = R"(
import QtQuick
import Tabloom
Item {
    property string tone
    readonly property string tint: look.values.tint ?? ""
    readonly property real lookOpacity: look.values.opacity ?? 1
    property var heard: []
    PageModel {
        id: look
        name: "ZRControlLook"
        arguments: ({ "kind": "secondary", "tone": tone })
    }
    function press(down) { look.act("state", [true, down]) }
    Connections {
        target: look.values
        function onValueChanged(key, value) { heard = heard.concat([key + "=" + value]) }
    }
}
)";

TEST(PageModelAdapter, LaterArgumentsReachTheModelAndEveryChangeIsHeard) {
    test::application();
    QQmlEngine engine;
    const auto warnings = test::recordWarnings(engine);
    engine.addImportPath("qrc:/qt/qml");
    QQmlComponent component(&engine);
    component.setData(document, QUrl::fromLocalFile(QDir::temp().filePath("AdapterProbe.qml")));
    ASSERT_TRUE(test::waitFor([&] { return !component.isLoading(); }));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    EXPECT_EQ(root->property("tint").toString(), "");

    // Pressed first: the new tone must not undo the model's own state.
    QMetaObject::invokeMethod(root.get(), "press", Q_ARG(QVariant, true));
    root->setProperty("heard", QVariantList{});
    root->setProperty("tone", "info");
    EXPECT_EQ(root->property("tint").toString(), "info");
    const QStringList heard = root->property("heard").toStringList();
    EXPECT_TRUE(heard.contains("tint=info")) << heard.join(", ").toStdString();
    EXPECT_EQ(root->property("lookOpacity").toDouble(), 0.8) << "the pressed look was reset";

    root->setProperty("tone", "error");
    EXPECT_EQ(root->property("tint").toString(), "error");
    root->setProperty("tone", "");
    EXPECT_EQ(root->property("tint").toString(), "");
    EXPECT_TRUE(warnings->isEmpty()) << warnings->join("\n").toStdString();
}

}  // namespace
}  // namespace tabloom
