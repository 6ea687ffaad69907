#pragma once

// Renders QML views of src/ui under Xvfb with page values given by the test
// (taken from the real page models' snapshots) and writes each as a PNG
// under build/<preset>/ui-screenshots. Every view's `PageModel` is a stand-in
// that shows the values of its name (and ":kind", then ":tone", for a control look).
#include <gtest/gtest.h>

#include "support/Slurp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqml.h>

#include "support/TempDir.h"
#include "support/XvfbServer.h"
#include "QmlLineBreaks.h"
#include "ZRFlowLayout.h"
#include "ui/common/PageModel.h"

namespace tabloom::test {

inline QVariant toVariant(const ViewValue& value) {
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

inline QVariantMap toMap(const ViewState& state) {
    QVariantMap map;
    for (const auto& [key, value] : state) map.insert(QString::fromStdString(key), toVariant(value));
    return map;
}

class QmlGallery : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "qml_gallery";
            static char* argv[] = {name, nullptr};
            // A real X server gives Qt Quick the GL its shadows and gradients need.
            static XvfbServer server("1024x2048x24");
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
            qmlRegisterSingletonType<QmlLineBreaks>("Tabloom", 1, 0, "LineBreaks", [](QQmlEngine*, QJSEngine*) -> QObject* {
                return new QmlLineBreaks;
            });
        }
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) GTEST_SKIP() << "needs a GUI application";
        makeModule();
        outDir_ = QString(TABLOOM_BINARY_DIR) + "/ui-screenshots";
        QDir().mkpath(outDir_);
    }

    // Writes `document` and renders its root item as `<name>.png`; no QML warning may appear.
    void renderDocument(const QString& name, const QVariantMap& values, const QString& document) {
        const QString file = QString::fromStdString((temp_.path() / (name.toStdString() + ".qml")).string());
        QFile source(file);
        ASSERT_TRUE(source.open(QIODevice::WriteOnly));
        source.write(document.toUtf8());
        source.close();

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
        // Only the root: the window may still be taller than it.
        const QImage image = window.copy(0, 0, int(view.rootObject()->width()), int(view.rootObject()->height()));
        EXPECT_TRUE(image.save(outDir_ + "/" + name + ".png"));
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    }

private:
    // The views of src/ui as one module, with the stand-in PageModel.
    void makeModule() {
        QDir module(QString::fromStdString((temp_.path() / "Tabloom").string()));
        QDir().mkpath(module.path());
        QString qmldir = "module Tabloom\n";
        for (const char* folder : {"/src/ui/zr", "/src/ui/common"}) {
            QDir source(QString(TABLOOM_SOURCE_DIR) + folder);
            for (const QString& file : source.entryList({"*.qml"})) {
                QFile::copy(source.filePath(file), module.filePath(file));
                const bool singleton = test::slurp(source.filePath(file).toStdString()).find("pragma Singleton") != std::string::npos;
                qmldir += (singleton ? "singleton " : "") + file.chopped(4) + " 1.0 " + file + "\n";
            }
        }
        // The pictures of every skin, by name in the same flat folder.
        for (const char* folder : {"/src/ui/zr", "/src/ui/common", "/src/ui/default"}) {
            QDir source(QString(TABLOOM_SOURCE_DIR) + folder);
            for (const QString& file : source.entryList({"*.svg"})) QFile::copy(source.filePath(file), module.filePath(file));
        }
        QFile stub(module.filePath("PageModel.qml"));
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        stub.write(R"(import QtQuick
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
)");
        qmldir += "PageModel 1.0 PageModel.qml\n";
        QFile dir(module.filePath("qmldir"));
        ASSERT_TRUE(dir.open(QIODevice::WriteOnly));
        dir.write(qmldir.toUtf8());
    }

    TempDir temp_;
    QString outDir_;
};

}  // namespace tabloom::test
