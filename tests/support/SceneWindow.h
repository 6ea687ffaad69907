#pragma once

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <memory>

namespace tabloom::test {

// The application's scene (Main.qml) in a plain window of the test's own,
// where the test grabs and drives its pages; the program shows the same
// scene through its MainWindow.
struct SceneWindow {
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> content;

    SceneWindow(QQmlEngine& engine, const QUrl& scene) : window(std::make_unique<QQuickWindow>()) {
        window->resize(430, 860);
        window->setMinimumSize({320, 480});
        QQmlComponent component(&engine, scene);
        content.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!content) return;
        content->setParentItem(window->contentItem());
        // Tests find the scene's objects, popups among them, under the window.
        content->setParent(window.get());
        window->show();
    }
    ~SceneWindow() { content.reset(); }
};

}  // namespace tabloom::test
